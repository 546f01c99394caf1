/*
 * Drives the library's dialogs with key presses and clicks and checks what the user sees, what
 * reaches the service and what is stored. A test opens a dialog through its show function, finds
 * it by object name under the fixture's window and then acts on it. Results arrive asynchronously,
 * so final states are awaited with QTRY_VERIFY, while states that must hold at once use plain
 * expectations. Most dialogs are also captured in both themes along the way.
 */
#include "LibraryDialogsTest.h"

#include "features/consent/AiConsentDialog.h"
#include "features/library/BatchFileOperations.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "features/library/widgets/DesktopFolderSelectionDialog.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ModalCloseDot.h"

#include <QJsonArray>
#include <QLineEdit>

#include <memory>
#include <optional>

namespace librarydialogs {
namespace {

using app::DesktopAddFolderDialog;
using app::DesktopFolderSelectionDialog;
using app::DesktopModalActionButton;
using app::Folder;

const QString kPunctuation = QStringLiteral("Only letters, numbers, spaces, and basic punctuation (-_()) are allowed");

// Runs the callback once per theme and puts light back at the end, because ThemeController is a
// singleton and the rest of the test expects the theme SetUp chose.
void both(const std::function<void(const QString&)>& shoot) {
  shoot(QStringLiteral("light"));
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::dark, false);
  shoot(QStringLiteral("dark"));
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

using LibraryDialogs = LibraryDialogsTest;

TEST_F(LibraryDialogs, AddFolderValidatesLikeAUserSeesItAndCreatesOnceWithTheTrimmedName) {
  // The outer optional tells whether the dialog has finished, the inner one whether it produced a
  // folder. Shared ownership keeps the slot alive for the continuation even if an assertion ends
  // the test early.
  auto created = std::make_shared<std::optional<std::optional<Folder>>>();
  int callbacks = 0;
  DesktopAddFolderDialog::show(window, library, teams, [&](const Folder&) { ++callbacks; })
      .then([created](std::optional<Folder> f) { *created = f; });
  auto* dialog = find<DesktopAddFolderDialog>("addFolderDialog");
  ASSERT_TRUE(dialog);
  QLineEdit* edit = dialog->nameField()->lineEdit();

  // The ampersand is outside the permitted characters, so this name is refused, but not before
  // Return is pressed.
  QTest::keyClicks(edit, "R&D");
  EXPECT_EQ(dialog->errorText(), QString()) << "no message before the first attempt";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(dialog->errorText(), kPunctuation);
  both([&](const QString& theme) { screenshot(find<app::DesktopModal>("desktopModal"), "/tmp/add_folder_error_" + theme + ".png"); });
  edit->clear();
  // Uses the allowed punctuation, parentheses, underscore and hyphen, with spaces around it: two
  // leading and one trailing space must be gone from the created folder's name.
  QTest::keyClicks(edit, "  Q3 (final)_calls-2 ");
  EXPECT_EQ(dialog->errorText(), QString()) << "a corrected name clears the message while typing";

  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Return);  // a second Return while creating starts nothing
  // Checked before any event loop runs, so the dialog must enter its creating state within the key
  // press itself.
  EXPECT_TRUE(dialog->isCreating());
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  EXPECT_TRUE(dialog->createButton()->isLoading());
  QTRY_VERIFY(created->has_value());
  ASSERT_TRUE(created->value());
  EXPECT_EQ(created->value()->name, QStringLiteral("Q3 (final)_calls-2"));
  EXPECT_EQ(callbacks, 1);
  int posts = 0;
  // Counts creation requests in the service's own log. Had the second Return started another one,
  // posts would be 2 even if the dialog reported a single folder.
  for (const auto& r : service().requests()) {
    const QJsonObject o = r.toObject();
    posts += o["method"].toString() == "POST" && o["path"].toString() == QStringLiteral("/v2/folders/") + kTeam;
  }
  EXPECT_EQ(posts, 1);
}

TEST_F(LibraryDialogs, AddFolderWithoutTeamStaysOpenWithAMessage) {
  // A provider on which setTeams() was not called, so no team is selected, unlike the fixture's
  // teams.
  app::TeamProvider none{auth, *prefs.store};
  DesktopAddFolderDialog::show(window, library, none);
  auto* dialog = find<DesktopAddFolderDialog>("addFolderDialog");
  QTest::keyClicks(dialog->nameField()->lineEdit(), "Calls");
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->errorText(), QStringLiteral("No team selected"));
  EXPECT_FALSE(dialog->isCreating());
}

TEST_F(LibraryDialogs, MoveIsEnabledOnlyForAnotherDestination) {
  // Folders are loaded before the dialog opens, as its destination buttons are looked up right
  // after show().
  QCoro::waitFor(library.fetchFoldersByTeam(kTeam));
  ASSERT_FALSE(library.folders().data.isEmpty());
  app::File file;
  file.id = "file_a1c4e8f0";
  file.name = "Weekly product sync";
  DesktopFolderSelectionDialog::show(window, file, {}, library, teams);
  auto* dialog = find<DesktopFolderSelectionDialog>("folderSelectionDialog");
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->moveButton()->acceptsTaps()) << "Recents shown: the destination is the current folder";
  ASSERT_TRUE(dialog->optionButton("recents"));
  EXPECT_FALSE(dialog->optionButton("recents")->isEnabled()) << "Private Folder is current";
  both([&](const QString& theme) { screenshot(find<app::DesktopModal>("desktopModal"), "/tmp/move_folder_" + theme + ".png"); });

  QTest::mouseClick(dialog->optionButton(kFolder), Qt::LeftButton);
  EXPECT_EQ(dialog->destinationId(), QString(kFolder));
  EXPECT_TRUE(dialog->moveButton()->acceptsTaps());
  QTest::mouseClick(dialog->moveButton(), Qt::LeftButton);
  // The toast and the switch to the destination folder are awaited separately, so the test does
  // not depend on which comes first.
  QTRY_VERIFY(toasts().contains("File moved successfully"));
  QTRY_VERIFY(library.selectedFolder() && library.selectedFolder()->id == kFolder);
}

TEST_F(LibraryDialogs, ShownFolderIsLeftOutAndPrivateFolderCanBeChosen) {
  QCoro::waitFor(library.fetchFoldersByTeam(kTeam));
  library.setSelectedFolder(library.folders().data.first());
  const auto options = DesktopFolderSelectionDialog::options(library.folders().data, library.selectedFolder(), kFolder);
  // One entry is added for Private Folder and one removed for the folder passed as shown: with
  // three team folders that gives 1 + 3 - 1 = 3 options.
  ASSERT_EQ(options.size(), 1 + library.folders().data.size() - 1);
  // Private Folder comes first and is not current here, because a team folder was selected above.
  EXPECT_FALSE(options.first().isCurrent);
  for (const auto& o : options) EXPECT_NE(o.id, QString(kFolder));
  // The prompt counts the id list when one is given: one id gives "1 file", and the empty File
  // plays no part in the text.
  EXPECT_EQ(DesktopFolderSelectionDialog::prompt(app::File(), {"a"}), QStringLiteral("Select a destination folder for 1 file"));
  EXPECT_EQ(DesktopFolderSelectionDialog::batchOutcome(1, 1).message, QStringLiteral("1 file moved successfully"));
  // The outcome takes moved and total counts: all moved gives the plain success text, some moved
  // gives "2 of 3", and none moved gives the failure text.
  EXPECT_EQ(DesktopFolderSelectionDialog::batchOutcome(2, 3).message, QStringLiteral("2 of 3 files moved"));
  EXPECT_EQ(DesktopFolderSelectionDialog::batchOutcome(0, 2).message, QStringLiteral("Failed to move files"));
}

TEST_F(LibraryDialogs, BatchDeleteWithOneRefusalToastsThePartAndReloads) {
  QCoro::waitFor(library.fetchFiles(kTeam, "recents"));
  const QStringList ids{"file_a1c4e8f0", "file_b27d913e", "file_c93f0b57"};
  // Refuses a single delete once with 403. The other two ids go through, which makes the expected
  // toast 3 - 1 = 2 of 3.
  testsupport::ScriptedFault refusal;
  refusal.method = "DELETE";
  refusal.path = "/v2/files/actions/file_b27d913e/delete";
  refusal.status = 403;
  refusal.times = 1;
  service().scriptFault(refusal);
  // Entered on purpose, so that the later check shows the batch leaving selection mode even though
  // one file was refused.
  library.enterSelectionMode();
  app::BatchFileOperations batch;
  batch.confirmAndDelete(window, library, teams, ids);
  auto* confirm = find<DesktopModalActionButton>("deleteConfirmButton");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(find<app::DesktopModal>("desktopModal")->title(), QStringLiteral("Delete files"));
  both([&](const QString& theme) { screenshot(find<app::DesktopModal>("desktopModal"), "/tmp/batch_delete_" + theme + ".png"); });
  QTest::mouseClick(confirm, Qt::LeftButton);
  QTRY_VERIFY(toasts().contains("2 of 3 files deleted"));
  EXPECT_TRUE(toasts().contains("Deleting 3 files..."));
  EXPECT_FALSE(library.isSelectionMode());
  // The refused file is in the list after the reload and a deleted one is not, so the list follows
  // the service rather than the ids that were asked for.
  QTRY_VERIFY(idsOf(library.files().data).contains("file_b27d913e"));
  EXPECT_FALSE(idsOf(library.files().data).contains("file_a1c4e8f0"));
}

TEST_F(LibraryDialogs, UrlImportHandsOverOnceClosesAndToastsAFailure) {
  int calls = 0;
  QString sent;
  // The link is taken by value so the coroutine frame owns it, while calls and sent are references
  // to locals that must outlive the import. Returning false plays a refused import.
  auto importer = [&](QString, QString, QString link) -> QCoro::Task<bool> {
    ++calls;
    sent = link;
    co_return false;
  };
  bool closed = false;
  app::DesktopUrlImportDialog::show(window, "recents", kTeam, importer).then([&] { closed = true; });
  auto* dialog = find<app::DesktopUrlImportDialog>("urlImportDialog");
  QLineEdit* edit = dialog->linkField()->lineEdit();
  // Without a scheme the text does not pass as a URL, so the importer is not called and the
  // message appears.
  QTest::keyClicks(edit, "youtube.com/watch");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Please enter a valid URL"));
  both([&](const QString& theme) { screenshot(find<app::DesktopModal>("desktopModal"), "/tmp/url_import_" + theme + ".png"); });
  edit->clear();
  QTest::keyClicks(edit, "  https://youtube.com/watch?v=1 ");
  QTest::keyClick(edit, Qt::Key_Return);
  // The second Return comes while the first is being handled; calls must still be 1 at the end.
  QTest::keyClick(edit, Qt::Key_Return);
  QTRY_VERIFY(closed);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sent, QStringLiteral("https://youtube.com/watch?v=1"));
  QTRY_VERIFY(toasts().contains("Failed to import URL"));
  EXPECT_FALSE(toasts().contains("We will notify you when the import is complete")) << "no promise for a refusal";
}

TEST_F(LibraryDialogs, ConsentIsStoredOnlyOnAllowAndTheBarrierDoesNotClose) {
  const app::AiConsentDialog::Services consent{*prefs.store, browser};
  // Empty until the dialog answers, so "still open" and "answered no" can be told apart. It is
  // reset before each further request below.
  auto answer = std::make_shared<std::optional<bool>>();
  app::AiConsentDialog::showConsentIfNeeded(window, consent).then([answer](bool v) { *answer = v; });
  ASSERT_TRUE(find<app::DesktopModal>("desktopModal"));
  both([&](const QString& theme) { screenshot(find<app::DesktopModal>("desktopModal"), "/tmp/ai_consent_" + theme + ".png"); });
  // A point near the route's corner lies outside the modal, so this click lands on the barrier.
  QTest::mouseClick(window->findChild<app::DialogRoute*>(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(find<QAbstractButton>("privacyPolicyLink"), Qt::LeftButton);
  drain();
  EXPECT_FALSE(answer->has_value()) << "neither the barrier nor the link closes it";
  // Asserted rather than expected, because the next line indexes the list.
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0].toString(), QStringLiteral("https://web.vantrel.test/help/privacy-policy"));
  QTest::mouseClick(find<app::DesktopModalCancelButton>("aiConsentCancelButton"), Qt::LeftButton);
  // Cancelling answers false and writes no key, which is why the next request below has to show
  // the modal again.
  QTRY_VERIFY(answer->has_value());
  EXPECT_FALSE(**answer);
  EXPECT_FALSE(prefs.store->containsKey("ai_data_consent_accepted"));

  *answer = std::nullopt;
  app::AiConsentDialog::showConsentIfNeeded(window, consent).then([answer](bool v) { *answer = v; });
  QTRY_VERIFY(find<DesktopModalActionButton>("aiConsentAllowButton"));
  QTest::mouseClick(find<DesktopModalActionButton>("aiConsentAllowButton"), Qt::LeftButton);
  QTRY_VERIFY(answer->has_value());
  EXPECT_TRUE(**answer);
  EXPECT_EQ(prefs.store->getBool("ai_data_consent_accepted"), true);
  *answer = std::nullopt;
  // With the key stored by Allow, the third request answers true without any click.
  app::AiConsentDialog::showConsentIfNeeded(window, consent).then([answer](bool v) { *answer = v; });
  QTRY_VERIFY(answer->has_value());
  EXPECT_TRUE(**answer);
  drain();
  EXPECT_FALSE(find<DesktopModalActionButton>("aiConsentAllowButton")) << "no modal the second time";
}

}  // namespace
}  // namespace librarydialogs
