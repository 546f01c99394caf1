// The clone-share dialog and the share sheet rendered for looking at
// (scripts/galleries.sh).
#include "CloneShareTest.h"
#include "GalleryShots.h"
#include "ShareSheetTest.h"

#include "timing/VirtualClock.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace sharingtest;

// Puts the clone-share dialog and the share sheet into chosen states and saves pictures of each,
// doing nothing when no gallery directory is set. The dialog's states come from the fake service:
// a delayed answer gives the loading view, and a table of statuses gives the views after it. Each
// dialog has to be closed and its outcome delivered before the next is opened. The share sheet is
// caught while a download is under way.
TEST_F(CloneShareDialogTest, GalleryOfTheViews) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  {
    // The import still running: its answer is held back while the shots are taken.
    testsupport::ScriptedFault slow;
    slow.method = "POST";
    slow.path = kPath;
    slow.delayMs = 8000;
    slow.times = 1;
    service().scriptFault(slow);
    Opened opened;
    open(opened);
    ASSERT_NE(screen(), nullptr);
    testsupport::saveGalleryShots(window, "clone-share-loading");
    ASSERT_TRUE(waitForResult());
    app::DialogRoute::pop(screen());
    testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000);
  }
  const std::vector<std::pair<const char*, int>> views = {{"error", 500},          {"wrong-account", 403},
                                                          {"invalid-link", 400},   {"unavailable", 404},
                                                          {"already-imported", 0}, {"success", 201}};
  // Status 0 is no HTTP status: it marks the case answered with 201 but with no new file and one
  // existing file, which gives the already-imported view.
  for (const auto& [name, status] : views) {
    if (status == 201) {
      answer(201, QJsonObject{{"data", QJsonObject{{"newFilesCount", 1}, {"resourceId", "f1"}, {"resourceName", "Standup"}}}});
    } else if (status == 0) {
      answer(201, QJsonObject{{"data", QJsonObject{{"newFilesCount", 0}, {"existingFilesCount", 1},
                                                   {"resourceId", "f1"}, {"resourceName", "Standup"}}}});
    } else {
      answer(status, QJsonObject{{"message", "The service could not copy the file."}});
    }
    // On a held clock: a copy made closes its dialog 1500 ms later, before all four shots are taken.
    timing::VirtualClock clock;
    timing::Clock::setCurrent(&clock);
    Opened opened;
    open(opened);
    ASSERT_TRUE(waitForResult());
    // The extra 50 ms takes the clock just past the entrance, so the shots show the view at rest.
    clock.advance(std::chrono::milliseconds(CloneShareScreen::kEntranceMs + 50));
    testsupport::saveGalleryShots(window, QString("clone-share-") + name);
    clock.advance(std::chrono::milliseconds(CloneShareScreen::kDismissDelayMs));
    // After a success the dialog may have closed itself by now, so the pop needs a screen that is
    // still there.
    if (screen()) app::DialogRoute::pop(screen());
    testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000);
    // The clock is a local of this iteration, so the pointer to it has to be withdrawn before it
    // is destroyed.
    timing::Clock::setCurrent(nullptr);
  }
}

TEST_F(ShareSheetTest, GalleryOfTheSheet) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  loadFile("Weekly sync", "/__download/video.mp4?size=6553600&chunk_ms=50");
  savePath = folder.filePath("shot.mp4");
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  tap(sheet->transcriptRow());
  testsupport::waitUntil([&] { return sheet->transcriptCopied(); });
  tap(sheet->downloadRow());
  // Waiting for more than 5 percent makes the download row show visible progress in the shots.
  testsupport::waitUntil([&] { return sheet->downloadProgress() > 0.05; }, 5000);
  ASSERT_TRUE(route && !route->isClosed());
  testsupport::saveGalleryShots(window, "share-sheet");
}

}  // namespace
