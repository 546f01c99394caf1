/*
 * Puts the recorder sheet over a shown window, with one RecordScreenLogic that the fixture owns.
 * SetUp initialises that logic before a sheet can open; open() shows a sheet over it, and
 * openAndStart() also passes the start delay and writes the recording. TearDown deletes the dialog
 * routes before the logic their sheets work on.
 */
#pragma once

// The New Recording sheet over one controller, shared by its tests and its gallery.
#include "VoiceRecorderFixture.h"

#include "features/voice_recorder/MobileRecorderSheet.h"
#include "widgets/DialogRoute.h"

#include <QLabel>

#include <memory>

namespace voicetest {

using namespace std::chrono_literals;

class RecorderSheetTest : public voicetest::VoiceRecorderFixture {
 protected:
  void SetUp() override {
    VoiceRecorderFixture::SetUp();
    logic = std::make_unique<app::RecordScreenLogic>(services());
    window.show();
    logic->initLogic(&window);
    testsupport::drainEvents();
  }
  void TearDown() override {
    for (auto* route : window.findChildren<app::DialogRoute*>()) delete route;
    logic.reset();
    VoiceRecorderFixture::TearDown();
  }
  app::MobileRecorderSheet* open() {
    app::MobileRecorderSheet::show(&window, *logic);
    testsupport::drainEvents();
    return sheet();
  }
  app::MobileRecorderSheet* sheet() const {
    for (auto* s : window.findChildren<app::MobileRecorderSheet*>()) {
      // A sheet whose route is closed may still be a child of the window. It is passed over, so
      // null means that no sheet is open.
      if (!app::DialogRoute::of(s) || !app::DialogRoute::of(s)->isClosed()) return s;
    }
    return nullptr;
  }
  // Opens the sheet and lets it start its recording.
  void openAndStart() {
    ASSERT_NE(open(), nullptr);
    // The sheet waits 385 ms before it starts, so this reaches the start exactly.
    voicetest::advance(time.clock, 385ms);
    settle([&] { return sheet()->isStarted(); });
    ASSERT_TRUE(sheet()->isStarted());
    writeRecording();
  }
  QString clock() const { return child<QLabel>("recordingTimerClock")->text(); }
  bool shown(const char* name) const {
    auto* w = child<QWidget>(name);
    return w && w->isVisible();
  }

  std::unique_ptr<app::RecordScreenLogic> logic;
};

}  // namespace voicetest
