#pragma once

// The record screen over a scripted runner, shared by its tests and its gallery.
#include "VoiceRecorderFixture.h"

#include "features/voice_recorder/RecordScreen.h"

namespace voicetest {

using namespace std::chrono_literals;

class RecordScreenTest : public voicetest::VoiceRecorderFixture {
 protected:
  void SetUp() override {
    VoiceRecorderFixture::SetUp();
    screen = new app::RecordScreen(services(), [this] { backs++; }, &window);
    screen->resize(window.size());
    window.show();
    testsupport::drainEvents();
  }
  void TearDown() override {
    delete screen;
    VoiceRecorderFixture::TearDown();
  }
  // Starts through the button; the runner then "writes" the file.
  void startRecording() {
    click("recordToggleButton");
    settle([&] { return recorder.isRecording(); });
    ASSERT_TRUE(recorder.isRecording());
    writeRecording();
  }
  void stopThroughTheButton() {
    click("recordingStop");
    settle([&] { return !screen->logic().isBusy(); }, 3s);
  }

  app::RecordScreen* screen = nullptr;
  int backs = 0;
};

}  // namespace voicetest
