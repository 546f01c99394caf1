// "Storage": backups played one at a time, uploaded again into the open team
// and folder with a row of their own, deleted after a confirmation, and a
// failed upload reported to the error receiver of the fake service.
#include "StorageTest.h"
#include "PlayerFakes.h"
#include "TestWait.h"
#include "UploadTestKit.h"

#include "features/library/LibraryProvider.h"
#include "features/storage/StorageBackupRow.h"
#include "features/storage/StorageScreen.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/HttpErrorReportTransport.h"
#include "services/LocalRecordingsService.h"
#include "services/Preferences.h"
#include "services/SentryService.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "widgets/ToastOverlay.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace storagetest;

namespace {

using app::LocalRecording;
using app::StorageScreen;

TEST_F(Storage, WithoutBackupsTheExplanationAndTheEmptyCardShow) {
  open();
  EXPECT_TRUE(screen->findChild<QLabel*>("storageIntro")->text().startsWith("Last 5 recordings are saved locally"));
  EXPECT_EQ(screen->findChild<QLabel*>("storageEmptyTitle")->text(), "No Local Recordings");
  EXPECT_TRUE(screen->findChildren<QWidget*>(QRegularExpression("^storageRow-")).isEmpty());
}

TEST_F(Storage, ABackupGoesUpUnderItsOwnExtensionIntoTheOpenFolder) {
  selectTeam();
  const LocalRecording video = backup("screen.mp4", "Design review");
  const LocalRecording voice = backup("memo.m4a", "Voice memo");
  open();
  ASSERT_EQ(screen->recordings().size(), 2);
  upload(video);
  upload(voice);
  const QJsonArray grants = requestsTo("POST", "/files/upload/urls/");
  ASSERT_EQ(grants.size(), 2);
  // upload() waits for its upload to end, so the grants lie in call order: the video first, then
  // the voice memo.
  const QJsonObject first = QJsonDocument::fromJson(grants[0]["body"].toString().toUtf8())["files"][0].toObject();
  const QJsonObject second = QJsonDocument::fromJson(grants[1]["body"].toString().toUtf8())["files"][0].toObject();
  // The name sent is the backup's title plus the extension of its file: "Design review" and
  // ".mp4", with nothing of "screen" left.
  EXPECT_EQ(first["name"].toString(), "Design review.mp4");
  EXPECT_EQ(first["contentType"].toString(), "video/mp4");
  EXPECT_EQ(second["name"].toString(), "Voice memo.m4a");
  // This test opens no folder, and the upload then goes to the team's recents.
  EXPECT_TRUE(grants[0]["path"].toString().contains("/recents")) << grants[0]["path"].toString().toStdString();
  EXPECT_TRUE(toastShown("Recording uploaded successfully"));
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_FALSE(screen->isUploading(video.id));
  EXPECT_EQ(screen->recordings().size(), 2);  // the backups stay
}

TEST_F(Storage, NoTeamOrNoFileStopsBeforeAnythingIsSent) {
  const LocalRecording gone = backup("gone.m4a", "Gone");
  QFile::remove(gone.filePath);
  open();
  // The file is already gone here, yet the toast speaks of the team: the team is checked first,
  // and the missing file is reported only once a team is selected.
  upload(gone);
  EXPECT_TRUE(toastShown("No team selected"));
  selectTeam();
  upload(gone);
  EXPECT_TRUE(toastShown("Recording file not found"));
  // This shorter path is common to the urls and finalize requests, so the check covers both steps
  // of an upload.
  EXPECT_TRUE(requestsTo("POST", "/files/upload/").isEmpty());
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_FALSE(screen->isUploading(gone.id));
  // Playing it says the same; deleting it still removes its entry.
  for (auto* toast : window.findChildren<app::ToastOverlay*>()) delete toast;
  // The old toasts had to go first, because the same text is expected again and an earlier one
  // would satisfy the check without playback having reported anything.
  screen->togglePlayback(gone);
  EXPECT_TRUE(toastShown("Recording file not found"));
  // A url that is still empty shows that the missing file was not handed to the player.
  EXPECT_EQ(players.lastAudioPlayer()->url, QUrl());
  QCoro::waitFor(screen->deleteRecording(gone));
  EXPECT_TRUE(screen->recordings().isEmpty());
}

TEST_F(Storage, AnUploadThatFailsPartWayLeavesNoRowAndIsReportedOnce) {
  selectTeam();
  const LocalRecording recording = backup("call.m4a", "Client call");
  open();
  // Only finalize fails. The grant has been given by then, so the upload breaks off midway, when
  // its row already exists and must be taken away again.
  testsupport::ScriptedFault finalize;
  finalize.method = "POST";
  finalize.pathPrefix = "/v2/files/upload/finalize/";
  finalize.status = 500;
  service().scriptFault(finalize);
  upload(recording);
  EXPECT_TRUE(toastShown("Failed to upload recording"));
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_FALSE(screen->isUploading(recording.id));
  // The report may arrive after upload() has returned, so it is waited for. Draining the events
  // afterwards gives an unwanted second report the chance to turn up before the count is checked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return errorReports().size() >= 1; }));
  testsupport::drainEvents();
  const QJsonArray reports = errorReports();
  ASSERT_EQ(reports.size(), 1);
  const QJsonObject report = QJsonDocument::fromJson(reports[0]["body"].toString().toUtf8()).object();
  EXPECT_TRUE(QJsonDocument(report).toJson().contains("Local recording re-upload failed from Storage screen"));
  // The breadcrumb goes with the next report.
  QCoro::waitFor(app::SentryService::captureException(QStringLiteral("probe")));
  // The count is now 2: the failed upload's own report and the probe, which stands second in the
  // list.
  ASSERT_TRUE(testsupport::waitUntil([&] { return errorReports().size() == 2; }));
  const QJsonObject probe = QJsonDocument::fromJson(errorReports().at(1)["body"].toString().toUtf8()).object();
  // Other breadcrumbs may be in the list and are skipped. Without `found`, a list that lacks the
  // wanted one would pass, since the checks inside the loop would not run.
  bool found = false;
  for (const QJsonValue& crumb : probe["breadcrumbs"].toArray()) {
    if (crumb["message"].toString() != "Local recording upload failed") continue;
    found = true;
    EXPECT_EQ(crumb["category"].toString(), "upload");
    EXPECT_EQ(crumb["level"].toString(), "error");
    EXPECT_EQ(crumb["data"]["recording_id"].toString(), recording.id);
    EXPECT_EQ(crumb["data"]["recording_name"].toString(), "Client call");
  }
  EXPECT_TRUE(found);
}

TEST_F(Storage, TwoUploadsAtOnceKeepARowEach) {
  selectTeam();
  const LocalRecording a = backup("a.m4a", "First");
  const LocalRecording b = backup("b.m4a", "Second");
  open();
  testsupport::ScriptedFault slow;
  slow.method = "POST";
  slow.pathPrefix = "/v2/files/upload/finalize/";
  // The delay holds both uploads at their last step, so they overlap while the rows are examined.
  slow.delayMs = 300;
  service().scriptFault(slow);
  // A QCoro task runs up to its first suspension before the call returns, so both rows exist at
  // the next check without any waiting. The tasks are kept in locals and finish under runUntil
  // below.
  auto first = screen->uploadAgain(a);
  auto second = screen->uploadAgain(b);
  ASSERT_EQ(uploads->activeUploads().size(), 2);
  EXPECT_NE(uploads->activeUploads()[0].fileId, uploads->activeUploads()[1].fileId);
  EXPECT_TRUE(screen->isUploading(a.id));
  EXPECT_TRUE(screen->isUploading(b.id));
  auto* spinner = screen->findChild<QWidget*>("storageRow-" + a.id)->findChild<QWidget*>("storageUploadSpinner");
  // isVisibleTo asks whether the spinner would show if the screen did, so the answer does not hang
  // on the window itself being visible.
  EXPECT_TRUE(spinner->isVisibleTo(screen));
  // Both uploads have to end inside the test: they use the screen and the providers, which
  // TearDown destroys.
  ASSERT_TRUE(runUntil([&] { return !screen->isUploading(a.id) && !screen->isUploading(b.id); }, time.clock, 20000));
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_EQ(requestsTo("POST", "/files/upload/finalize/").size(), 2);
}

TEST_F(Storage, OneBackupPlaysAtATimeAndDeletingItStopsIt) {
  const LocalRecording a = backup("a.m4a", "First");
  const LocalRecording b = backup("b.m4a", "Second");
  open();
  playertest::FakeAudioPlayer* player = players.lastAudioPlayer();
  ASSERT_NE(player, nullptr);
  screen->togglePlayback(a);
  EXPECT_EQ(player->url, QUrl::fromLocalFile(a.filePath));
  EXPECT_FALSE(screen->playingId());  // not before playback started
  // The fake player leaves a load pending until finishLoad(), which lets the test look at the
  // moment between the tap and the start of playback.
  player->finishLoad();
  EXPECT_EQ(screen->playingId(), a.id);
  auto* button = screen->findChild<QWidget*>("storageRow-" + a.id)->findChild<QAbstractButton*>("storagePlayButton");
  EXPECT_EQ(button->toolTip(), "Stop");

  // Earlier steps may have stopped the player too, so only a rise over the count taken here proves
  // that the second backup stopped the first.
  const int stopsBefore = player->stops;
  screen->togglePlayback(b);
  EXPECT_GT(player->stops, stopsBefore);
  player->finishLoad();
  EXPECT_EQ(screen->playingId(), b.id);
  // `button` still belongs to the first row. It has to turn back to "Play" although only the
  // second row was tapped.
  EXPECT_EQ(button->toolTip(), "Play");

  // Completion clears it; tapping a playing one stops it.
  emit player->stateChanged(app::AudioPlayer::ProcessingState::completed, false);
  EXPECT_FALSE(screen->playingId());
  screen->togglePlayback(a);
  player->finishLoad();
  screen->togglePlayback(a);
  EXPECT_FALSE(screen->playingId());

  screen->togglePlayback(b);
  player->finishLoad();
  // Taken while b is playing, so the rise after the deletion is a stop caused by the deletion.
  const int stops = player->stops;
  QCoro::waitFor(screen->deleteRecording(b));
  EXPECT_GT(player->stops, stops);
  EXPECT_FALSE(screen->playingId());
  EXPECT_TRUE(toastShown("Recording deleted"));
  ASSERT_EQ(screen->recordings().size(), 1);
  EXPECT_EQ(screen->recordings()[0].id, a.id);
  // Deleting removes the copy on disk as well as the entry in the list.
  EXPECT_FALSE(QFile::exists(b.filePath));
}

TEST_F(Storage, TheConfirmationCutsALongNameAndAsksBeforeDeleting) {
  // 40 characters are cut to the first 32 plus three dots, while the 7 of "Standup" stay whole.
  // The length at which cutting begins is not pinned down here.
  EXPECT_EQ(StorageScreen::deleteConfirmationText(QString(40, 'x')),
            "This will delete \"" + QString(32, 'x') + "...\". This action cannot be undone.");
  EXPECT_EQ(StorageScreen::deleteConfirmationText("Standup"), "This will delete \"Standup\". This action cannot be undone.");
  const LocalRecording a = backup("a.m4a", "Standup");
  open();
  bool done = false;
  // Screen, recording and flag are parameters because the coroutine outlives this lambda object:
  // it stays suspended until the dialog is answered, and only its frame lasts that long.
  auto asking = [](StorageScreen* s, LocalRecording r, bool* finished) -> QCoro::Task<> {
    co_await s->confirmDelete(r);
    *finished = true;
  }(screen, a, &done);
  // confirmDelete is waiting for an answer now. Draining the events lets its dialog appear, so
  // that the buttons can be found.
  testsupport::drainEvents();
  auto* cancel = window.findChild<QAbstractButton*>("deleteRecordingCancelButton");
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  QTRY_VERIFY(done);
  EXPECT_EQ(screen->recordings().size(), 1);
  // The flag is reused, so it must be false again, or the second QTRY_VERIFY would pass before the
  // deletion is done.
  done = false;
  auto again = [](StorageScreen* s, LocalRecording r, bool* finished) -> QCoro::Task<> {
    co_await s->confirmDelete(r);
    *finished = true;
  }(screen, a, &done);
  testsupport::drainEvents();
  window.findChild<QAbstractButton*>("deleteRecordingConfirmButton")->click();
  QTRY_VERIFY(done);
  EXPECT_TRUE(screen->recordings().isEmpty());
}

TEST_F(Storage, DraggingARowLeftRevealsItsDeleteAndClosesAnother) {
  const LocalRecording a = backup("a.m4a", "First");
  const LocalRecording b = backup("b.m4a", "Second");
  open();
  auto* rowA = screen->findChild<app::StorageBackupRow*>("storageRow-" + a.id);
  auto* rowB = screen->findChild<app::StorageBackupRow*>("storageRow-" + b.id);
  ASSERT_TRUE(rowA && rowB);
  // Presses 20 pixels inside the right edge, moves by dx in a single step and releases there; a
  // negative dx drags to the left.
  const auto drag = [](QWidget* row, int dx) {
    const QPoint start(row->width() - 20, row->height() / 2);
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    // The event is built by hand to carry the held button. In Qt a move is caused by no button,
    // hence NoButton first, and the buttons held down come after it.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), row->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, {}, start + QPoint(dx, 0));
  };
  // A third of the row's width is enough to open the actions, and the 10 pixels further down are
  // not. Where the threshold lies between them is left open.
  drag(rowA, -rowA->width() / 3);
  EXPECT_TRUE(rowA->actionsOpen());
  drag(rowB, -rowB->width() / 3);
  EXPECT_TRUE(rowB->actionsOpen());
  // Nothing has touched rowA since it opened, so opening rowB must have closed it.
  EXPECT_FALSE(rowA->actionsOpen());
  // A short drag springs back.
  drag(rowA, -10);
  EXPECT_FALSE(rowA->actionsOpen());
}

}  // namespace

