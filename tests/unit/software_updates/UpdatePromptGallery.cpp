// The update prompt rendered for looking at (scripts/galleries.sh).
#include "GalleryShots.h"
#include "UpdatePromptTest.h"

#include "widgets/DialogRoute.h"

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

// Rendered for looking at: the prompt for an optional and a required update.
TEST_F(UpdatePromptTest, Gallery) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  window.setAutoFillBackground(true);
  open({"1.0.0", "1.2.0", true, false, std::nullopt}, store());
  testsupport::saveGalleryShots(window, "update_prompt-normal");
  app::DialogRoute::pop(window.findChild<UpdateNotificationDialog*>());
  QTRY_VERIFY(closed);
  open({"1.0.0", "2.0.0", true, true, std::nullopt}, direct());
  testsupport::saveGalleryShots(window, "update_prompt-required");
}

}  // namespace
