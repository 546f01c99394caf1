// The record screen and the New Recording sheet rendered for looking at
// (scripts/galleries.sh).
#include "GalleryShots.h"
#include "RecordScreenTest.h"
#include "RecorderSheetTest.h"

#include "widgets/ThemeController.h"

#include <QList>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using voicetest::RecordScreenTest;
using voicetest::RecorderSheetTest;
using namespace std::chrono_literals;

// Looking at it: VANTREL_GALLERY_DIR=<folder> keeps each state in both themes at two widths.
TEST_F(RecorderSheetTest, Screenshots) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  ASSERT_NE(open(), nullptr);
  testsupport::saveGalleryShots(window, QStringLiteral("recorder_sheet-initialising"), 700);
  voicetest::advance(time.clock, 385ms);
  settle([&] { return sheet()->isStarted(); });
  writeRecording();
  voicetest::advance(time.clock, 75s, 500ms);
  QList<double> levels;
  for (int i = 0; i < 120; ++i) levels << -60.0 + 55.0 * std::abs(std::sin(i / 7.0));
  emit logic->audioService().levelsChanged(levels);
  testsupport::saveGalleryShots(window, QStringLiteral("recorder_sheet-recording"), 700);
  click("recordingStop");
  testsupport::saveGalleryShots(window, QStringLiteral("recorder_sheet-saving"), 700);
}

// Looking at it: one picture per theme idle, and per theme and width while recording.
TEST_F(RecordScreenTest, Screenshots) {
  const QString folder = testsupport::galleryDir();
  if (folder.isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    testsupport::drainEvents();
    EXPECT_TRUE(window.grab().save(QStringLiteral("%1/record_idle_%2.png")
                                       .arg(folder, brightness == app::Theme::Brightness::dark ? "dark" : "light")));
  }
  startRecording();
  voicetest::advance(time.clock, 12s, 100ms);
  for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    for (int width : {768, 1200}) {
      window.resize(width, 640);
      screen->resize(window.size());
      QList<double> levels;
      for (int i = 0; i < 120; ++i) levels << -60.0 + 55.0 * std::abs(std::sin(i / 7.0));
      emit screen->logic().audioService().levelsChanged(levels);
      testsupport::drainEvents();
      const QString name = QStringLiteral("%1/record_%2_%3.png")
                               .arg(folder, brightness == app::Theme::Brightness::dark ? "dark" : "light")
                               .arg(width);
      EXPECT_TRUE(window.grab().save(name));
    }
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

// The "/record" route of the root view is the record screen; its back
// button returns to the home page.

}  // namespace
