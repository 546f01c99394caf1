// The in-engine dictation panel rendered for looking at (scripts/galleries.sh).
#include "DictationHudAppTest.h"
#include "GalleryShots.h"

#include <gtest/gtest.h>

namespace {

using dictationhudtest::DictationHudAppTest;
using namespace std::chrono_literals;

// Looking at it: VANTREL_GALLERY_DIR=<folder> keeps the clock of a running dictation.
TEST_F(DictationHudAppTest, Screenshots) {
  const QString dir = testsupport::galleryDir();
  if (dir.isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  startDictation();
  advance(83s);
  EXPECT_TRUE(hudApp->grab().save(dir + QStringLiteral("/dictation_hud-recording.png")));
}

}  // namespace
