/*
 * Drives the library's row widgets with simulated mouse and key events and checks what they show,
 * what they do to the library, and which requests and toasts follow. The fixture loads files from
 * a scripted service and holds a map of live rows; each change the library signals hands those
 * rows fresh props or drops them. A typical test puts up a row, acts on it, then compares the
 * library's list, the service's request log and the toasts. Answers arrive through the event loop,
 * so results are awaited with the QTRY macros, and the event queue is drained before checking that
 * nothing more happened. Decisions on background and thumbnail, and the pixels of the progress
 * badge, are checked without the fixture.
 */
#include "../library_dialogs/LibraryDialogsTest.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "features/library/rows/DesktopImportingFileRow.h"
#include "features/library/rows/DesktopPendingItemWidget.h"
#include "features/library/rows/DesktopUploadingFileRow.h"
#include "features/library/rows/FileRowText.h"
#include "features/library/rows/RowLabel.h"
#include "features/library/rows/PendingItemActionsDialog.h"
#include "features/library/rows/ProgressThumbnail.h"
#include "features/library/rows/RowProgressRing.h"
#include "features/library/rows/ThumbnailSquare.h"
#include "theme.h"
#include "utils/VirtualClock.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/ProgressRing.h"

#include "TestWait.h"
#include "TextFaults.h"

#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace {

using app::DesktopFileListItem;
using app::File;
using librarydialogs::kFolder;
using librarydialogs::kTeam;

// The fake service with the demo library loaded, and rows kept in step with
// the library the way the sidebar keeps them: new props on every change,
// and the row dropped once its file is no longer listed.
class RowWidgets : public librarydialogs::LibraryDialogsTest {
 protected:
  // The first page is fetched and the request log cleared before a test begins, so the log holds
  // only what the test causes. The listener is connected last and has the window as its context
  // object, so it ends with the window.
  void SetUp() override {
    LibraryDialogsTest::SetUp();
    QCoro::waitFor(library.fetchFiles(kTeam, "recents"));
    service().clearRequests();
    QObject::connect(&library, &app::LibraryProvider::changed, window, [this] { rebuild(); });
  }

  // Returns a copy, which stays valid after the library replaces its list; tests keep such a copy
  // to compare old and new names. An id that is not in the loaded list gives nullopt, and callers
  // that dereference at once rely on the demo library having that id.
  std::optional<File> listed(const QString& id) const {
    for (const File& f : library.files().data) {
      if (f.id == id) return f;
    }
    return std::nullopt;
  }

  // Any file already in `props` is overwritten by `file`. The window owns the row and the map only
  // watches it. A second row for the same id takes over the map entry, so the earlier one stops
  // receiving new props.
  DesktopFileListItem* rowFor(const File& file, DesktopFileListItem::Props props = DesktopFileListItem::Props()) {
    props.file = file;
    auto* row = new DesktopFileListItem(props, library, teams, window);
    row->setGeometry(0, 0, 560, 64);
    row->show();
    rows[file.id] = row;
    return row;
  }

  // Runs inside the library's change signal. Both erasing branches take the next iterator from
  // erase, so only the branch that keeps the row advances it.
  void rebuild() {
    for (auto it = rows.begin(); it != rows.end();) {
      const std::optional<File> file = listed(it->first);
      // A null pointer means the test deleted the row itself. This has to be checked before the
      // branches below, which dereference it.
      if (!it->second) {
        it = rows.erase(it);
        continue;
      }
      if (!file) {
        // Deletion is deferred because the change may have been set off by one of the row's own
        // handlers, which would still be on the call stack.
        it->second->deleteLater();
        it = rows.erase(it);
        continue;
      }
      // Starting from the row's current props keeps its callbacks and its selected, checked and
      // compact flags; only the file is replaced.
      DesktopFileListItem::Props props = it->second->props();
      props.file = *file;
      it->second->setProps(props);
      ++it;
    }
  }

  // Requests of one method whose path is `path`, in order.
  QList<QJsonObject> requestsTo(const QString& method, const QString& path) {
    // The path must match exactly. Query parameters are logged in a field of their own, so
    // "/v2/files" matches a listing with any query but not a request for a single file.
    QList<QJsonObject> out;
    for (const auto& r : service().requests()) {
      const QJsonObject o = r.toObject();
      if (o["method"].toString() == method && o["path"].toString() == path) out << o;
    }
    return out;
  }

  // Scripts one refusal, used up by the first matching request; it has to be in place before the
  // action under test sends that request.
  void refuse(const QString& method, const QString& path, int status) {
    testsupport::ScriptedFault refusal;
    refusal.method = method;
    refusal.path = path;
    refusal.status = status;
    refusal.times = 1;
    service().scriptFault(refusal);
  }

  // Counts toasts whose whole text equals the message, so a test can tell one toast from two. The
  // cast gives QTRY_COMPARE the same type on both sides, which it requires.
  int toastCount(const QString& message) const { return int(toasts().count(message)); }

  // Renames the way a user does: open the field, replace everything, press Return. The drain lets
  // the opened field settle before keys reach it. An empty text types nothing, so the selected
  // name has to be removed with Backspace instead.
  void rename(DesktopFileListItem* row, const QString& text) {
    row->renameFile();
    drain();
    QLineEdit* field = row->nameField();
    field->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(field, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(field, text);
    }
    QTest::keyClick(field, Qt::Key_Return);
  }

  // Keyed by file id. The window owns the rows; a QPointer turns null when a row is deleted
  // elsewhere, which rebuild relies on.
  std::map<QString, QPointer<DesktopFileListItem>> rows;
};

// Three ways to end an edit without a new name. Each must close the field, and the blank and
// abandoned texts must also give way to the old name.
TEST_F(RowWidgets, RenameWithTheSameNameBlanksOrAClickOutsideSendsNothing) {
  const File file = *listed("file_a1c4e8f0");
  DesktopFileListItem* row = rowFor(file);

  // This point lies on the row's body rather than its thumbnail; the click test below counts a
  // click there as a tap on the row.
  QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(300, 20));
  drain();
  ASSERT_TRUE(row->isEditing());
  EXPECT_TRUE(row->nameField()->hasFocus());
  EXPECT_EQ(row->nameField()->selectedText(), file.name) << "the whole name is selected";
  QTest::keyClick(row->nameField(), Qt::Key_Return);
  EXPECT_FALSE(row->isEditing()) << "Enter with the name unchanged";

  rename(row, "   ");
  EXPECT_FALSE(row->isEditing()) << "Enter with blanks only";
  EXPECT_EQ(row->nameField()->text(), file.name);

  row->renameFile();
  drain();
  QTest::keyClicks(row->nameField(), "Other");
  // The row covers y from 0 to 64, so y = 400 is well outside it. "Other" has been typed but not
  // confirmed, so losing the field must discard it.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(300, 400));
  EXPECT_FALSE(row->isEditing()) << "a click outside the field";
  EXPECT_EQ(row->nameField()->text(), file.name);

  // Gives a request that was queued by mistake the chance to reach the log before the log is
  // checked for being empty.
  drain();
  EXPECT_TRUE(requestsTo("POST", "/v2/files/file_a1c4e8f0").isEmpty());
  EXPECT_EQ(listed(file.id)->name, file.name);
}

// Blanks around a name are kept all the way to the request body, while a name of blanks alone
// counts as no change, as the test above shows.
TEST_F(RowWidgets, RenameSendsTheTextAsTypedAndEndsWithTheNewName) {
  DesktopFileListItem* row = rowFor(*listed("file_a1c4e8f0"));
  rename(row, " Sync, renamed ");
  // No events are drained between Return and this check, so the new name has to come from the
  // library's own immediate update.
  EXPECT_EQ(listed("file_a1c4e8f0")->name, " Sync, renamed ") << "the list changes before the service answers";
  QTRY_COMPARE(toastCount("File renamed successfully"), 1);
  const auto posts = requestsTo("POST", "/v2/files/file_a1c4e8f0");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(posts.first()["body"].toString().toUtf8())["name"].toString(), " Sync, renamed ");
  EXPECT_TRUE(requestsTo("GET", "/v2/files").isEmpty()) << "no reload after success";
  EXPECT_FALSE(row->isEditing());
  EXPECT_EQ(row->titleText(), " Sync, renamed ");
}

// The new name appears at once, the service refuses it, and the old name has to come back from a
// reload. An open folder is selected first because the reload must ask for that folder and not for
// the recents list loaded in SetUp.
TEST_F(RowWidgets, RenameRefusedReloadsPage1OfTheOpenFolderWithOneErrorToast) {
  QCoro::waitFor(library.fetchFoldersByTeam(kTeam));
  for (const app::Folder& f : library.folders().data) {
    if (f.id == kFolder) library.setSelectedFolder(f);
  }
  QCoro::waitFor(library.fetchFiles(kTeam, kFolder));
  const File file = *listed("file_c93f0b57");
  DesktopFileListItem* row = rowFor(file);
  // Drops the folder fetch above from the log; otherwise it would count as a second GET beside the
  // one expected reload.
  service().clearRequests();
  refuse("POST", "/v2/files/file_c93f0b57", 500);

  rename(row, "Northwind, renamed");
  EXPECT_EQ(listed(file.id)->name, "Northwind, renamed");
  QTRY_COMPARE(toastCount("Failed to rename file"), 1);
  // Awaited separately from the toast, since the old name returns only when the reloaded list has
  // arrived.
  QTRY_COMPARE(listed(file.id)->name, file.name);
  const auto reloads = requestsTo("GET", "/v2/files");
  ASSERT_EQ(reloads.size(), 1);
  const QJsonObject query = reloads.first()["query"].toObject();
  EXPECT_EQ(query["folderId"].toString(), QString(kFolder));
  EXPECT_EQ(query["page"].toString(), "1");
  EXPECT_EQ(query["teamId"].toString(), QString(kTeam));
  // A second error toast, for instance one from the reload, could arrive late, so the count is
  // taken again once the queue is empty.
  drain();
  EXPECT_EQ(toastCount("Failed to rename file"), 1);
  EXPECT_EQ(toastCount("File renamed successfully"), 0);
}

// The row disappears as soon as the library drops the file, before the refusal arrives. Reporting
// the error and restoring the file must therefore work without the row that started the deletion.
TEST_F(RowWidgets, DeleteRefusedBringsTheFileBackWithOneErrorToastAfterItsRowIsGone) {
  const File file = *listed("file_b27d913e");
  DesktopFileListItem* row = rowFor(file);
  refuse("DELETE", "/v2/files/actions/file_b27d913e/delete", 403);

  row->showDeleteConfirmation();
  auto* modal = find<app::DesktopModal>("desktopModal");
  ASSERT_TRUE(modal);
  EXPECT_EQ(modal->title(), "Delete Recording");
  EXPECT_EQ(find<QLabel>("deleteRecordingText")->text(), app::FileRowText::deletePrompt(file.name));
  // The pictures are for looking at and nothing is asserted on them. The light theme is put back
  // afterwards so the rest of the test runs in it.
  for (const char* theme : {"light", "dark"}) {
    app::ThemeController::instance().setBrightness(
        QString(theme) == "dark" ? app::Theme::Brightness::dark : app::Theme::Brightness::light, false);
    screenshot(window, QString("/tmp/shots/h2/delete_dialog_%1.png").arg(theme));
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  bool removedFirst = false;
  // Looks at every change the library signals. The flag is set if the file is already missing from
  // the list while the log holds no DELETE yet, which proves the order of the two steps.
  QObject::connect(&library, &app::LibraryProvider::changed, window, [&] {
    if (!listed(file.id) && requestsTo("DELETE", "/v2/files/actions/file_b27d913e/delete").isEmpty()) removedFirst = true;
  });
  EXPECT_TRUE(find<app::DesktopModalActionButton>("deleteRecordingConfirm")->isDestructive());
  // After this click `row` must not be used: the library's change makes rebuild erase the map
  // entry and schedule the widget's deletion.
  QTest::mouseClick(find<app::DesktopModalActionButton>("deleteRecordingConfirm"), Qt::LeftButton);

  QTRY_VERIFY(rows.find(file.id) == rows.end());
  EXPECT_TRUE(removedFirst) << "the list loses the file before the service is asked";
  QTRY_COMPARE(toastCount("Failed to delete recording"), 1);
  // The file returns to the library's list, but rebuild creates no rows, so the map stays without
  // it.
  QTRY_VERIFY(listed(file.id).has_value());
  EXPECT_EQ(toastCount("Recording deleted"), 0);
}

// Both rows share the same two counters, so the placeholder's clicks can be shown to add nothing
// to what the ordinary file already counted.
TEST_F(RowWidgets, ClicksMenuAndSelectionOfAFileAndOfAnImportPlaceholder) {
  int taps = 0, thumbnailTaps = 0;
  DesktopFileListItem::Props props;
  props.onTap = [&] { ++taps; };
  props.onThumbnailTap = [&] { ++thumbnailTaps; };
  DesktopFileListItem* row = rowFor(*listed("file_a1c4e8f0"), props);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(300, 20));
  // The thumbnail has its own callback and must not pass the click on to the row; otherwise `taps`
  // would be 2 here.
  QTest::mouseClick(row, Qt::LeftButton, {}, row->thumbnail()->geometry().center());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(thumbnailTaps, 1);
  std::unique_ptr<QMenu> menu(row->buildContextMenu());
  QStringList entries;
  for (QAction* a : menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, QStringList({"Select", "-", "Move to folder", "Rename", "-", "Delete"}));
  // Delete in a file's menu carries no destructive mark, unlike Delete in a pending row's menu.
  for (QAction* a : menu->actions()) EXPECT_FALSE(app::ContextMenu::isDestructive(a)) << a->text().toStdString();

  row->handleSelect();
  EXPECT_TRUE(library.isSelectionMode());
  EXPECT_TRUE(library.isFileSelected("file_a1c4e8f0"));
  row->handleSelect();
  EXPECT_FALSE(library.isSelectionMode()) << "taking out the only chosen file ends selection mode";

  File placeholder;
  placeholder.id = "imp_1";
  placeholder.name = "Keynote";
  // The provider key is what this placeholder is set up with. In the decision test below, the
  // recorder name "Import" alone leads to the same spinner.
  placeholder.providerKey = "importing-imp_1";
  // The placeholder is not in the library's list, so any library change from here on would make
  // rebuild drop this row.
  DesktopFileListItem* importing = rowFor(placeholder, props);
  EXPECT_EQ(importing->shownThumbnail(), DesktopFileListItem::Thumbnail::spinner);
  QTest::mouseClick(importing, Qt::LeftButton, {}, QPoint(300, 20));
  QTest::mouseDClick(importing, Qt::LeftButton, {}, QPoint(300, 20));
  QTest::mouseClick(importing, Qt::LeftButton, {}, importing->thumbnail()->geometry().center());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(thumbnailTaps, 1);
  EXPECT_FALSE(importing->isEditing());
  EXPECT_TRUE(std::unique_ptr<QMenu>(importing->buildContextMenu())->actions().isEmpty());
  props.file = placeholder;
  // In compact form the thumbnail is hidden, so the spinner moves behind the title and the import
  // can still be recognised.
  props.isCompact = true;
  importing->setProps(props);
  EXPECT_TRUE(importing->showsSpinnerAfterTitle());
  EXPECT_FALSE(importing->thumbnail()->isVisible());
}

// The row gets a provider that is given no team, and moving must stop at the toast without opening
// a dialog. Row and provider live on the stack; the row is declared last and so goes first,
// leaving the window before the provider it refers to is destroyed.
TEST_F(RowWidgets, MoveWithoutATeamOnlyToasts) {
  app::TeamProvider none{auth, app::Preferences::shared()};
  DesktopFileListItem::Props props;
  props.file = *listed("file_a1c4e8f0");
  DesktopFileListItem row(props, library, none, window);
  row.moveFile();
  EXPECT_EQ(toasts(), QStringList{"No team selected"});
  EXPECT_FALSE(find<app::DesktopModal>("desktopModal"));
}

// Two names that share everything up to the minute. Cutting the end of the text would make them
// look alike in a narrow row, so the shortened title has to keep its tail, "4:45" against "4:52".
TEST_F(RowWidgets, NarrowRowsOfRecordingsMadeTheSameDayStillDifferInTheirMinute) {
  File first = library.files().data.at(0);
  File second = library.files().data.at(1);
  first.name = QStringLiteral("Recording - 17/12/2026 4:45");
  second.name = QStringLiteral("Recording - 17/12/2026 4:52");
  for (const int width : {220, 260, 320}) {
    SCOPED_TRACE(width);
    DesktopFileListItem* a = rowFor(first);
    DesktopFileListItem* b = rowFor(second);
    for (DesktopFileListItem* row : {a, b}) {
      row->resize(width, 64);
      // Delivers the pending layout events, so the titles are shortened for the new width before
      // they are read.
      QApplication::sendPostedEvents();
    }
    const QString shownA = a->findChild<app::RowLabel*>("fileTitle")->shown();
    const QString shownB = b->findChild<app::RowLabel*>("fileTitle")->shown();
    EXPECT_TRUE(shownA.endsWith("4:45")) << qPrintable(shownA);
    EXPECT_TRUE(shownB.endsWith("4:52")) << qPrintable(shownB);
    // Removes this width's rows so they do not pile up in the window. Their map entries turn null
    // and are reused in the next pass, as the ids are the same.
    delete a;
    delete b;
  }
}

// Several conditions can hold at once and the first match wins. For the background an earlier
// argument beats a later one: with all three true the result is `checked`, and without the first
// it is `selected`.
TEST(FileRowDecisions, BackgroundAndThumbnailFirstMatch) {
  using B = DesktopFileListItem::Background;
  EXPECT_EQ(DesktopFileListItem::backgroundFor(true, true, true), B::checked);
  EXPECT_EQ(DesktopFileListItem::backgroundFor(false, true, true), B::selected);
  EXPECT_EQ(DesktopFileListItem::backgroundFor(false, false, true), B::hovered);
  EXPECT_EQ(DesktopFileListItem::backgroundFor(false, false, false), B::none);

  using T = DesktopFileListItem::Thumbnail;
  File plain;
  File audio;
  // A list that is present but empty differs from no list at all: the first gives the music glyph,
  // the second the video glyph.
  audio.streams = QList<app::AVMediaType>{};
  File pictured;
  pictured.thumbUrl = "http://127.0.0.1:9/t.jpg";
  File blankUrl;
  // A blank address counts as no picture, so this file falls through to the video glyph.
  blankUrl.thumbUrl = "";
  File importing;
  importing.recorderName = "Import";
  struct Case {
    const char* name;
    File file;
    bool checked;
    T expected;
  };
  const std::vector<Case> cases{
      {"no streams: video", plain, false, T::videoGlyph},  {"empty streams: music", audio, false, T::musicGlyph},
      {"thumbnail address", pictured, false, T::image},    {"blank address", blankUrl, false, T::videoGlyph},
      {"checked wins over the picture", pictured, true, T::checkMark},
      {"placeholder wins over checked", importing, true, T::spinner},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopFileListItem::thumbnailFor(c.file, c.checked), c.expected) << c.name;
}

// The bare item has neither progress nor a backup; tests add those where they matter, because a
// backup decides whether retry is offered.
app::PendingItem pending(app::PendingItemState state) {
  app::PendingItem p;
  p.id = "pending_7";
  p.displayName = "Design review";
  p.type = app::PendingItemType::recording;
  p.state = state;
  return p;
}

// Checks the menus while they are really open. `faults` takes ownership of the menu it is given,
// measures it on screen, then closes and deletes it; an empty string means no fault, and otherwise
// the faults appear in the failure message.
TEST_F(RowWidgets, EveryRowMenuShowsEveryGlyphAndWholeTexts) {
  const auto faults = [](QMenu* menu, QWidget* row) {
    menu->popup(row->mapToGlobal(QPoint(20, 20)));
    testsupport::drainEvents();
    const QStringList found = testsupport::menuTextFaults(menu);
    menu->close();
    delete menu;
    return found.join("\n").toStdString();
  };
  DesktopFileListItem::Props props;
  DesktopFileListItem* file = rowFor(*listed("file_a1c4e8f0"), props);
  EXPECT_EQ(faults(file->buildContextMenu(), file), "");
  app::PendingItem failed = pending(app::PendingItemState::failed);
  // With a backup the failed row's menu also has the retry entry, so its text gets checked too.
  failed.segmentBackupId = "seg_7";
  for (const app::PendingItem& item : {pending(app::PendingItemState::uploading), failed}) {
    app::DesktopPendingItemWidget row({item, false, [] {}, [] {}, [] {}}, window);
    row.setGeometry(0, 0, 560, 64);
    row.show();
    EXPECT_EQ(faults(row.buildContextMenu(), &row), "");
  }
}

// One widget is taken through uploading, failed with a backup and failed without one by means of
// setProps, so leftovers of an earlier state would show up in the next.
TEST_F(RowWidgets, PendingRowTapsOnlyWhenFailedAndOffersRetryOnlyWithABackup) {
  int taps = 0, retries = 0, deletes = 0;
  // The order of the callbacks is retry, delete, tap. They capture the counters by reference, so
  // every set of props made here adds to the same three numbers.
  const auto props = [&](app::PendingItem item) {
    return app::DesktopPendingItemWidget::Props{item, false, [&] { ++retries; }, [&] { ++deletes; }, [&] { ++taps; }};
  };
  auto menuOf = [](app::DesktopPendingItemWidget& row) {
    std::unique_ptr<QMenu> menu(row.buildContextMenu());
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    return entries;
  };
  app::PendingItem uploading = pending(app::PendingItemState::uploading);
  uploading.progress = 0.37;
  app::DesktopPendingItemWidget row(props(uploading), window);
  row.setGeometry(0, 0, 560, 64);
  row.show();
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(300, 30));
  EXPECT_EQ(taps, 0) << "only a failed row answers a click";
  EXPECT_EQ(menuOf(row), QStringList{"Delete"});
  // While uploading, the centre of the thumbnail is the ring; the cast gives null if any other
  // widget sits there.
  auto* ring = qobject_cast<app::RowProgressRing*>(row.thumbnail()->center());
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->value(), 0.37);

  app::PendingItem failed = pending(app::PendingItemState::failed);
  failed.segmentBackupId = "seg_7";
  row.setProps(props(failed));
  EXPECT_TRUE(row.retryIcon()->isVisibleTo(&row));
  EXPECT_EQ(row.thumbnail()->glyph(), app::Glyph::refresh);
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(300, 30));
  // The icon acts as a tap and not as a retry: `taps` goes from 1 to 2 while `retries` stays 0
  // until the menu entry is triggered further down.
  QTest::mouseClick(row.retryIcon(), Qt::LeftButton);
  EXPECT_EQ(taps, 2);
  std::unique_ptr<QMenu> menu(row.buildContextMenu());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Retry Upload");
  EXPECT_FALSE(app::ContextMenu::isDestructive(menu->actions()[0]));
  EXPECT_TRUE(app::ContextMenu::isDestructive(menu->actions()[1]));
  // Only the destructive entry is drawn in the destructive colour.
  menu->ensurePolished();
  // The menu is never popped up, so it has to be sized by hand before its entries have geometry
  // and it can be grabbed.
  menu->adjustSize();
  const QImage drawn = menu->grab().toImage();
  // Searches an entry's rectangle for one pixel whose red, green and blue each differ from the
  // destructive colour by less than 40. The margin allows for the softened edges of text; a
  // channel value of 200 would accept 161 to 239. The rectangle is clipped to the image so that no
  // pixel outside it is read.
  const auto hasDestructiveInk = [&](QAction* entry) {
    const QColor red = app::ThemeController::current().colors.modalDestructive;
    const QRect area = menu->actionGeometry(entry).intersected(drawn.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = drawn.pixelColor(x, y);
        if (qAbs(c.red() - red.red()) < 40 && qAbs(c.green() - red.green()) < 40 && qAbs(c.blue() - red.blue()) < 40)
          return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(hasDestructiveInk(menu->actions()[0]));
  EXPECT_TRUE(hasDestructiveInk(menu->actions()[1]));
  menu->actions()[0]->trigger();
  menu->actions()[1]->trigger();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(taps, 2) << "the menu's retry goes straight to onRetry";

  // The state is still failed, but without a backup there is nothing to upload again: the icon
  // goes, the glyph becomes the error outline and the menu is back to Delete alone.
  failed.segmentBackupId.reset();
  row.setProps(props(failed));
  EXPECT_FALSE(row.retryIcon()->isVisibleTo(&row));
  EXPECT_EQ(row.thumbnail()->glyph(), app::Glyph::errorOutline);
  EXPECT_EQ(menuOf(row), QStringList{"Delete"});
}

// Each case opens the dialog, clicks one control and awaits the answer. Closing by the dot answers
// with nullopt, which is distinct from choosing cancel.
TEST_F(RowWidgets, ActionsDialogAnswersRetryCancelOrNothing) {
  struct Case {
    const char* name;
    bool withBackup;
    const char* press;  // object name of what the user clicks
    std::optional<app::PendingItemAction> expected;
  };
  const std::vector<Case> cases{
      {"retry", true, "pendingActionsRetry", app::PendingItemAction::retry},
      {"cancel", true, "pendingActionsCancel", app::PendingItemAction::cancel},
      {"close dot", true, "modalCloseDot", std::nullopt},
      {"cancel alone without backup", false, "pendingActionsCancel", app::PendingItemAction::cancel},
  };
  for (const Case& c : cases) {
    app::PendingItem failed = pending(app::PendingItemState::failed);
    // A local path counts as a backup here, just as the segment backup id does for the row above.
    if (c.withBackup) failed.localBackupPath = "/tmp/rec.mp4";
    // Two levels of optional tell three situations apart: outer empty means no answer yet, outer
    // set with inner empty means closed without a choice, and both set means an action. Shared
    // ownership keeps the slot alive for the continuation.
    auto answer = std::make_shared<std::optional<std::optional<app::PendingItemAction>>>();
    app::PendingItemActionsDialog::show(window, failed).then([answer](auto a) { *answer = a; });
    auto* modal = find<app::DesktopModal>("desktopModal");
    ASSERT_TRUE(modal) << c.name;
    EXPECT_EQ(modal->title(), "Upload Incomplete");
    EXPECT_EQ(bool(find<app::DesktopModalActionButton>("pendingActionsRetry")), c.withBackup) << c.name;
    if (QString(c.press) == "modalCloseDot") {
      QTest::mouseClick(modal->closeDot(), Qt::LeftButton);
    } else {
      QTest::mouseClick(find<QAbstractButton>(c.press), Qt::LeftButton);
    }
    QTRY_VERIFY(answer->has_value());
    EXPECT_EQ(**answer, c.expected) << c.name;
    // Lets the closed dialog finish going away, so that the next pass finds its own modal and not
    // this one.
    drain();
  }
}

// The glyph follows the mime type, except that an image with a readable file shows the picture
// itself. An expected glyph of nullopt stands for that case, which is why `hasImage` must be the
// opposite of having a glyph.
TEST_F(RowWidgets, UploadRowShowsKindProgressAndItsCompactForm) {
  QTemporaryDir dir;
  const QString png = dir.filePath("shot.png");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(png));
  struct Case {
    const char* name;
    std::optional<QString> mime;
    std::optional<QString> path;
    std::optional<app::Glyph> glyph;
  };
  const std::vector<Case> cases{
      {"video", "video/mp4", std::nullopt, app::Glyph::video},
      {"audio", "audio/mpeg", std::nullopt, app::Glyph::audio},
      {"other", "application/pdf", std::nullopt, app::Glyph::document},
      {"image without its file", "image/png", dir.filePath("gone.png"), app::Glyph::document},
      {"image", "image/png", png, std::nullopt},
  };
  for (const Case& c : cases) {
    app::UploadData upload{"1765780000000", "clip", "recents", 0.05, c.path, c.mime, {}};
    app::DesktopUploadingFileRow row(upload, false);
    EXPECT_EQ(row.pictureGlyph(), c.glyph) << c.name;
    EXPECT_EQ(row.thumbnail()->hasImage(), !c.glyph) << c.name;
  }
  app::DesktopUploadingFileRow normal({"1", "Interview.mov", "recents", 0.05, {}, "video/quicktime", {}}, false);
  EXPECT_EQ(normal.statusText(), "Uploading... 5%");
  EXPECT_EQ(normal.thumbnail()->percentageText(), "5%");
  EXPECT_EQ(normal.thumbnail()->ring()->value(), 0.05);
  // At 0.001, a tenth of a percent, there is no whole percent to show, so the ring spins and the
  // text stays empty instead of reading "0%".
  app::DesktopUploadingFileRow fresh({"2", "New.mov", "recents", 0.001, {}, "video/quicktime", {}}, false);
  EXPECT_TRUE(fresh.thumbnail()->ring()->isSpinning());
  EXPECT_EQ(fresh.thumbnail()->percentageText(), "");
  app::DesktopUploadingFileRow compact({"3", "Interview.mov", "recents", 0.5, {}, "video/quicktime", {}}, true);
  EXPECT_FALSE(compact.thumbnail());
  EXPECT_TRUE(compact.findChild<app::ProgressRing*>("progressRowSpinner"));
  EXPECT_EQ(compact.nameText(), "Interview.mov");
}

// The start time is taken from the virtual clock and lies 61 seconds back, so the row can read
// "1m" only if it asks the same clock. The ring spins even though the import has failed.
TEST_F(RowWidgets, ImportRowReadsTheAppClockAndAlwaysSpins) {
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  app::ImportData import{"temp_1", "recents", app::ImportStatus::failed, "Conference talk",
                         "https://vimeo.com/123", clock.now().addSecs(-61)};
  app::DesktopImportingFileRow row(import, false);
  EXPECT_EQ(row.statusText(), "Failed");
  EXPECT_EQ(row.elapsedText(), "1m");
  EXPECT_EQ(row.timeText(), "1m");
  EXPECT_FALSE(row.preview()) << "no still image for this link";
  EXPECT_EQ(row.thumbnail()->glyph(), app::Glyph::link);
  EXPECT_TRUE(row.thumbnail()->ring()->isSpinning());
  // The clock is a local variable, so the global pointer has to be cleared before it goes out of
  // scope. The checks above are all EXPECTs, which carry on after a failure, so this line is
  // reached either way.
  app::Clock::setCurrent(nullptr);
}

// The percentage is drawn before the ring's stroke: ink that spills past
// the hole would be cut by the stroke and read as garbage.
TEST(ProgressBadge, PercentageInkStaysInsideTheRingsHole) {
  using Row = app::LibraryMetrics::Row;
  // The hole's radius is half the ring's diameter less the stroke, which lies inside it; a ring 40
  // wide with a stroke of 3 would leave 17.
  const qreal hole = Row::progressRing / 2.0 - Row::ringStroke;
  const QPointF centre(Row::thumbnail / 2.0, Row::thumbnail / 2.0);
  // Both pictures start from the same opaque black, so pixels differ only where the widgets draw
  // differently.
  const auto render = [](app::ProgressThumbnail& thumbnail) {
    QImage image(thumbnail.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    thumbnail.render(&image);
    return image;
  };
  for (const int percentage : {5, 37, 48, 88, 99}) {
    app::ProgressThumbnail plain;
    app::ProgressThumbnail badged;
    // The two widgets have the same progress and differ only in the percentage, so every differing
    // pixel belongs to the text.
    plain.setProgress(percentage / 100.0, std::nullopt);
    badged.setProgress(percentage / 100.0, percentage);
    const QImage without = render(plain);
    const QImage with = render(badged);
    QRect ink;
    qreal farthest = 0;
    for (int y = 0; y < with.height(); ++y) {
      for (int x = 0; x < with.width(); ++x) {
        if (with.pixel(x, y) == without.pixel(x, y)) continue;
        // Uniting with a rectangle that is still null yields the other one, so the first differing
        // pixel starts the bounding box.
        ink |= QRect(x, y, 1, 1);
        // Adding 0.5 measures from the middle of a pixel: pixel (0, 0) counts as the point (0.5,
        // 0.5).
        farthest = std::max(farthest, std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()));
      }
    }
    // Half a pixel of antialiasing at the ink's edge.
    EXPECT_LE(farthest, hole + 0.5) << percentage << "% reaches past the hole";
    // A lower bound is needed as well: if no text were drawn, `farthest` would stay 0 and the
    // check above would pass.
    EXPECT_GE(ink.height(), 4) << percentage << "% too small to read";
    EXPECT_GE(ink.width(), 8) << percentage << "% too small to read";
  }
}

}  // namespace
