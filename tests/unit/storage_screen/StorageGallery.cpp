// The local backups screen rendered for looking at (scripts/galleries.sh).
#include "GalleryShots.h"
#include "StorageTest.h"

#include <gtest/gtest.h>

using namespace storagetest;

namespace {

// Rendered for looking at: backups with one playing and one uploading, and none.
TEST_F(Storage, Gallery) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  open();
  testsupport::saveGalleryShots(window, "storage-empty", 600, [&] { screen->setGeometry(window.rect()); });
  delete screen;
  selectTeam();
  backup("a.m4a", "Weekly sync");
  const LocalRecording review = backup("b.mp4", "Design review with the whole product and design group");
  const LocalRecording memo = backup("c.m4a", "Voice memo");
  open();
  screen->togglePlayback(memo);
  players.lastAudioPlayer()->finishLoad();
  testsupport::ScriptedFault hold;
  hold.method = "POST";
  hold.pathPrefix = "/v2/files/upload/urls/";
  hold.delayMs = 4000;
  service().scriptFault(hold);
  auto uploading = screen->uploadAgain(review);
  testsupport::saveGalleryShots(window, "storage-list", 600, [&] { screen->setGeometry(window.rect()); });
  // The upload ends before the holders go.
  ASSERT_TRUE(runUntil([&] { return !screen->isUploading(review.id); }, time.clock, 20000));
}

}  // namespace
