#pragma once

// A dictation the test speaks into: it sets the live and the processed text,
// the clock and the id, and decides whether each call fails. Calls are
// logged by name in order.
#include "features/quick_dictation/QuickDictationSource.h"

#include <QStringList>

#include <stdexcept>

namespace dictationsheettest {

class ScriptedDictationSource : public app::QuickDictationSource {
 public:
  bool isStreaming() const override { return streaming; }
  QString streamingTranscript() const override { return live; }
  QString transcript() const override { return text; }
  int recordingSeconds() const override { return seconds; }
  bool isPaused() const override { return paused; }
  std::optional<QString> lastDictationId() const override { return id; }

  QCoro::Task<> activateDictationMode() override { return step(QStringLiteral("activate"), failStart, [this] { active = true; }); }
  QCoro::Task<> stopStreamingListening() override {
    return step(QStringLiteral("stopStreaming"), failStop, [this] { active = false; });
  }
  QCoro::Task<> stopListening() override { return step(QStringLiteral("stop"), failStop, [this] { active = false; }); }
  QCoro::Task<> cancelDictation() override { return step(QStringLiteral("cancel"), false, [this] { active = false; }); }
  QCoro::Task<> pauseDictation() override { return step(QStringLiteral("pause"), failPause, [this] { paused = true; }); }
  QCoro::Task<> resumeDictation() override { return step(QStringLiteral("resume"), false, [this] { paused = false; }); }

  // The user speaks: the live text (streamed) or the batch text grows.
  void say(const QString& words) {
    if (streaming) {
      live = words;
    } else {
      text = words;
    }
    emit changed();
  }
  void process(const QString& result) {
    text = result;
    emit changed();
  }
  void tick(int to) {
    seconds = to;
    emit changed();
  }

  // A fresh dictation for the next row of a table.
  void reset() {
    streaming = true;
    live.clear();
    text.clear();
    seconds = 0;
    paused = active = failStart = failStop = failPause = false;
    id.reset();
    calls.clear();
  }

  bool streaming = true;
  QString live;
  QString text;
  int seconds = 0;
  bool paused = false;
  bool active = false;
  std::optional<QString> id;
  bool failStart = false;
  bool failStop = false;
  bool failPause = false;
  QStringList calls;

 private:
  QCoro::Task<> step(QString name, bool fail, std::function<void()> effect) {
    calls << name;
    if (fail) throw std::runtime_error("scripted failure");
    effect();
    emit changed();
    co_return;
  }
};

}  // namespace dictationsheettest
