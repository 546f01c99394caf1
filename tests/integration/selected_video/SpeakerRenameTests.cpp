/*
 * Renames a speaker through the real transcript widgets, with a fake service answering the HTTP
 * calls, and checks the rows, the request sent and the state left behind. The fixture gives the
 * service a recording with raw speaker ids, loads it into the provider and only then builds the
 * section on top of it. Each test opens the dialog from row 0, types a name and saves, then waits
 * for the outcome, because the save finishes asynchronously. One test follows the successful path
 * including a fresh load, the other a save answered with 500.
 */
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/SegmentItem.h"
#include "features/transcript/SpeakerNameDialog.h"
#include "features/transcript/TranscriptSection.h"
#include "widgets/DesktopModalActionButton.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using app::SpeakerNameDialog;
using app::TranscriptSection;
using namespace librarytest;

namespace {

constexpr const char* kFile = "file_a1c4e8f0";
// Repeats the id in kFile, so the two must change together. SPEAKER_0 is the speaker of row 0, the
// row both tests open.
constexpr const char* kRoute = "/v2/files/actions/file_a1c4e8f0/speaker/SPEAKER_0";

// The diarised recording's parts (raw SPEAKER_n ids) for the fake's details answer.
QJsonObject speakerDetails() {
  QFile f(testsupport::fixturesDir() + QStringLiteral("/records/file_details_speakers.json"));
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. If the open fails,
  // the function goes on and returns an empty object.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object().value("data").toObject();
}

class SpeakerRename : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    // The details must be on the fake before reload() asks for the file, since the provider loads
    // whatever the service holds at that moment.
    const auto answer = service().request("PUT", QStringLiteral("/__control/details/") + kFile,
                                          QJsonDocument(speakerDetails()).toJson(), {{"Content-Type", "application/json"}});
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    reload();
    window.resize(900, 700);
    auto* column = new QVBoxLayout(&window);
    section = new TranscriptSection(provider, app::FileSystemService(&api()), &window);
    column->addWidget(section);
    window.show();
    testsupport::drainEvents();
  }
  void reload() {
    provider.getFile(kFile);
    // Waits for both conditions: the load has ended and a file has arrived. A fatal failure here
    // leaves only reload(), not its caller.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !provider.isLoading() && provider.file(); }));
  }
  QStringList labels() const {
    QStringList out;
    for (int i = 0; i < section->listedSegments().size(); ++i) {
      // A segment without a row widget is left out, so a missing row shows up as a shorter list
      // when a test compares it.
      if (auto* row = section->rowAt(i)) out << row->label();
    }
    return out;
  }
  // Returns the dialog found anywhere below the window, or null if none appeared; callers must
  // check it before use. The row itself must exist, as it is not checked here.
  SpeakerNameDialog* open(int row) {
    section->rowAt(row)->showSpeakerNameDialog();
    testsupport::drainEvents();
    return window.findChild<SpeakerNameDialog*>();
  }
  int posts() { return countRequests("POST", kRoute); }

  QWidget window;
  app::SelectedVideoProvider provider{&api()};
  TranscriptSection* section = nullptr;
};

TEST_F(SpeakerRename, TheTrimmedNameIsStoredAndEveryRowOfTheSpeakerKeepsIt) {
  // Raw ids: the AI's suggestions, else "Speaker n".
  ASSERT_EQ(labels(), (QStringList{"Dana", "Lee", "Dana", "Speaker 3", "Lee"}));
  SpeakerNameDialog* dialog = open(0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->field()->text(), "Dana");
  dialog->field()->setText("   ");
  // Return in the field is the second way to submit, next to the save button used below. The
  // dialog must survive this, as the same pointer is used again.
  QTest::keyClick(dialog->field(), Qt::Key_Return);
  testsupport::drainEvents();
  EXPECT_EQ(posts(), 0) << "spaces only do nothing";

  dialog->field()->setText("  Morgan Lee  ");
  dialog->saveButton()->click();
  // The dialog leaving the window's children marks the end of the save, so the request and the
  // labels are read only after it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !window.findChild<SpeakerNameDialog*>(); }));
  const QJsonArray sent = requestsTo(kRoute);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(sent[0]["body"].toString().toUtf8())["name"].toString(), "Morgan Lee");
  // Rows 0 and 2 share SPEAKER_0 and change together; rows 1 and 4 keep "Lee", although the new
  // name contains that word.
  EXPECT_EQ(labels(), (QStringList{"Morgan Lee", "Lee", "Morgan Lee", "Speaker 3", "Lee"}));
  EXPECT_EQ(section->speakerName(QString("SPEAKER_0")), "Morgan Lee");

  // Loading the file again must not bring "Dana" back.
  reload();
  testsupport::drainEvents();
  EXPECT_EQ(labels(), (QStringList{"Morgan Lee", "Lee", "Morgan Lee", "Speaker 3", "Lee"}));
}

TEST_F(SpeakerRename, AFailedSaveShowsTheErrorAndKeepsTheSheetOpen) {
  scriptAnswer("POST", kRoute, 500, QJsonObject{{"message", "boom"}});
  SpeakerNameDialog* dialog = open(0);
  ASSERT_TRUE(dialog);
  dialog->field()->setText("Morgan");
  dialog->saveButton()->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("Failed to update speaker name: Exception: Failed to update speaker name"); }));
  // The log line alone does not prove that the dialog has finished, so the end of saving is
  // awaited separately before its state is checked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !dialog->isSaving(); }));
  EXPECT_EQ(window.findChild<SpeakerNameDialog*>(), dialog) << "the sheet stays for another try";
  EXPECT_EQ(labels().front(), "Dana") << "nothing local changes";
  EXPECT_TRUE(section->speakerNameOverrides().isEmpty());
}

}  // namespace
