/*
 * Lets the question bar's tests drive dictation without a microphone or a recorder. The fake
 * provider's steps are coroutines that count their calls, change plain fields and emit changed();
 * a test sets those fields first to choose a refusal, a failed start or the kind of stop. The
 * fixture owns one fake, gathers what the buttons from mic() report in transcripts and states, and
 * installs counting haptics between SetUp and TearDown. A test taps, drains the events and then
 * reads.
 */
#pragma once

#include "IdleApiClient.h"
#include "LibraryTestKit.h"
#include "ViewKitTest.h"

#include "features/ask_ai/widgets/AskAIInputBar.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/dictation/DictationProvider.h"
#include "widgets/detail_kit/HapticFeedback.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace questionbartest {

using app::AskAIInputBar;
using app::AskAIMicButton;
using app::DictationState;
using namespace std::chrono_literals;

// The dictation holder's steps as a script: permission answers, a start that
// can fail, and a stop whose text arrives before it returns, after it, or never.
class FakeDictation : public app::DictationProvider {
 public:
  enum class Text { beforeReturn, never };

  FakeDictation() : DictationProvider(services()) {}

  bool isListening() const override { return listening; }
  bool isProcessing() const override { return processing; }
  const QString& transcript() const override { return text; }
  const QString& lastDictation() const override { return last; }

  QCoro::Task<bool> checkMicrophonePermission() override {
    ++checks;
    co_return granted;
  }
  QCoro::Task<bool> requestMicrophonePermission() override {
    ++requests;
    co_return grantOnRequest;
  }
  QCoro::Task<> startListening() override {
    ++starts;
    // The exception is kept in the task and raised again where it is awaited. The call is already
    // counted, listening stays false and changed() is not emitted.
    if (throwOnStart) throw std::runtime_error("no microphone");
    // This failure returns normally, so a caller can tell it from a success only by isListening().
    if (failStart) {
      emit changed();  // the holder reports it as an error and notifies
      co_return;
    }
    listening = true;
    emit changed();
  }
  QCoro::Task<> stopListening() override {
    ++stops;
    // Both flags change before the one signal, so a listener sees listening turn straight into
    // processing.
    listening = false;
    processing = true;
    emit changed();
    if (textMode == Text::beforeReturn) {
      processing = false;
      text = nextText;
      emit changed();
    }
    co_return;
  }

  bool granted = true;
  bool grantOnRequest = false;
  bool failStart = false;
  bool throwOnStart = false;
  Text textMode = Text::beforeReturn;
  QString nextText = QStringLiteral("What did we decide?");
  bool listening = false;
  bool processing = false;
  QString text;
  QString last;
  int checks = 0, requests = 0, starts = 0, stops = 0;

 private:
  // Static, as it runs for the base class's argument, before this class's own fields exist. The
  // recorder it makes is null, which the overridden steps never touch.
  static Services services() {
    Services s;
    s.makeRecorder = [] { return std::unique_ptr<app::DictationRecorder>(); };
    return s;
  }
};

class CountingHaptics : public app::HapticFeedback {
 public:
  void light() override { ++lights; }
  void medium() override { ++mediums; }
  int lights = 0, mediums = 0;
};

class QuestionBarTest : public viewkit::ViewKitTest {
 protected:
  testsupport::IdleApiClient client;  // the file picker's
  void SetUp() override {
    ViewKitTest::SetUp();
    app::HapticFeedback::setCurrent(&haptics);
  }
  void TearDown() override {
    ViewKitTest::TearDown();
    // The current haptics must not keep pointing at a member that is destroyed with the fixture.
    app::HapticFeedback::setCurrent(nullptr);
  }

  // The button belongs to window() unless the test deletes it first.
  AskAIMicButton* mic() {
    auto* button = new AskAIMicButton(
        dictation, [this](const QString& t) { transcripts << t; }, [this](DictationState s) { states.push_back(s); },
        window());
    button->show();
    return button;
  }

  librarytest::OwnPreferences prefs;
  FakeDictation dictation;
  CountingHaptics haptics;
  QStringList transcripts;
  std::vector<DictationState> states;
};

inline app::File named(const QString& id, const QString& name) {
  app::File f;
  f.id = id;
  f.name = name;
  return f;
}

}  // namespace questionbartest
