#pragma once

// The runner's side of the voice recorder as the app reaches it, scripted
// per test: the recorder's method channel, the permissions answer and the
// level stream. Calls are logged by method in arrival order; answers are
// success unless scripted.
#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/EventChannel.h"
#include "engine/MethodChannel.h"

#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>

namespace voicetest {

class FakeVoiceRecorderRunner {
 public:
  // The level stream's producer: the test pushes through sink().
  class Levels : public engine::StreamHandler {
   public:
    std::optional<engine::StreamError> onListen(const QVariant&, std::unique_ptr<engine::EventSink> sink) override {
      ++listens;
      sink_ = std::move(sink);
      return std::nullopt;
    }
    std::optional<engine::StreamError> onCancel(const QVariant&) override {
      ++cancels;
      sink_.reset();
      return std::nullopt;
    }
    bool active() const { return sink_ && sink_->isActive(); }
    void send(const QVariant& event) { if (sink_) sink_->success(event); }
    void fail(const QString& code) { if (sink_) sink_->error(code, QStringLiteral("stream broke")); }
    int listens = 0;
    int cancels = 0;

   private:
    std::unique_ptr<engine::EventSink> sink_;
  };

  explicit FakeVoiceRecorderRunner(engine::BinaryMessenger& messenger) : levels(std::make_shared<Levels>()) {
    const engine::MethodChannel recorder(messenger.runner(), QString::fromLatin1(engine::channels::kVoiceRecorder));
    recorder.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
      calls << call.method;
      arguments[call.method] = call.arguments;
      if (call.method == QLatin1String("startRecording")) {
        recordingPath = call.arguments.toMap().value(QStringLiteral("filePath")).toString();
      }
      result.respond(answerFor(call.method));
    });
    const engine::MethodChannel permissions(messenger.runner(), QString::fromLatin1(engine::channels::kPermissions));
    permissions.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
      result.respond(engine::MethodResponse::success(
          QVariantMap{{"microphone", microphone}, {"screenCapture", true}, {"accessibility", true}}));
      (void)call;
    });
    engine::EventChannel(messenger.runner(), QString::fromLatin1(engine::channels::kSoundLevel)).setStreamHandler(levels);
  }

  engine::MethodResponse answerFor(const QString& method) const {
    const auto it = answers.find(method);
    if (it != answers.end()) return it->second;
    // As this system's runner: no pause, resume or state query.
    if (method == QLatin1String("pauseRecording") || method == QLatin1String("resumeRecording") ||
        method == QLatin1String("getRecorderState")) {
      return engine::MethodResponse::notImplemented();
    }
    if (method == QLatin1String("stopRecording")) {
      return engine::MethodResponse::success(recordingPath.isEmpty() ? QVariant() : QVariant(recordingPath));
    }
    return engine::MethodResponse::success();
  }
  int count(const QString& method) const { return int(calls.count(method)); }

  std::shared_ptr<Levels> levels;
  std::map<QString, engine::MethodResponse> answers;
  QStringList calls;
  std::map<QString, QVariant> arguments;
  QString recordingPath;  // the last start's; what a stop answers unless scripted
  bool microphone = true;
};

}  // namespace voicetest
