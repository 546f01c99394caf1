/*
 * Answers the dictation control channel and feeds its event stream, so app code can be tested
 * without a sound device. The stream handler hands the sink to the runner object on listen and
 * takes it away on cancel; push(), fail() and end() do nothing without an active sink. Control
 * calls are logged, then answered with a scripted failure or with success, and a successful start
 * or stop switches the capturing state. With microphone set before startCapture, a timer then
 * pushes the chunks that are due.
 */
#pragma once

// The runner's side of the dictation microphone for app tests: the control
// channel and the chunk stream, with an optional microphone that pushes
// 512-byte chunks (16 ms of 16 kHz mono) on a real timer while capturing:
// as many as the time since the start owes, as a device's buffer would after
// a late wake-up on a loaded machine.
#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/EventChannel.h"
#include "engine/EventSink.h"
#include "engine/MethodChannel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

namespace recordingtest {

class FakeDictationAudioRunner {
 public:
  explicit FakeDictationAudioRunner(engine::BinaryMessenger& messenger) : handler_(std::make_shared<Handler>(this)) {
    engine::EventChannel(messenger.runner(), QString::fromLatin1(engine::channels::kNativeDictationAudioStream))
        .setStreamHandler(handler_);
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(engine::channels::kNativeDictationAudio))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          // Logged before the scripted answers are looked up, so calls that fail are counted too.
          // A scripted failure returns early and leaves the capturing state as it was.
          calls << call.method;
          const auto it = answers.find(call.method);
          if (it != answers.end() && !it->second.isSuccess()) {
            result.respond(it->second);
            return;
          }
          if (call.method == QLatin1String("startCapture")) {
            // Records whether the app had subscribed to the stream before it started the capture.
            eventsWhenStarted = listening() ? QStringLiteral("listening") : QStringLiteral("not listening");
            capturing = true;
            if (microphone) {
              capturedSince_.start();
              capturedBytes_ = 0;
              microphoneTimer_.start();
            }
          } else if (call.method == QLatin1String("stopCapture")) {
            capturing = false;
            microphoneTimer_.stop();
            // Runs after capturing is false but before the answer goes out, so a test can push
            // late chunks in between.
            if (afterStop) afterStop();
          }
          result.success();
        });
    microphoneTimer_.setInterval(16);
    QObject::connect(&microphoneTimer_, &QTimer::timeout, [this] {
      // 16,000 samples of 2 bytes a second make 32 bytes a millisecond. A wake-up after 50 ms owes
      // 1600 bytes: three chunks (1536) go out and the other 64 wait for a later tick. capturing
      // is checked on each round because a push may lead to a stop.
      constexpr qint64 kBytesPerMs = 32;
      while (capturing && capturedBytes_ + 512 <= capturedSince_.elapsed() * kBytesPerMs) {
        QByteArray chunk(512, '\0');
        // The bytes count from 0 to 127 and start again, following on from the total pushed so
        // far.
        for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((pushedBytes + i) & 0x7f);
        // Counted even when nobody listens, so the loop ends and those bytes are lost; pushedBytes
        // grows only on delivery and is not reset by a new start.
        capturedBytes_ += chunk.size();
        push(chunk);
      }
    });
  }
  // The channel shares the handler and may keep it longer than this object, so the back pointer is
  // cleared and later listens and cancels do nothing here.
  ~FakeDictationAudioRunner() { handler_->owner = nullptr; }

  bool listening() const { return sink_ && sink_->isActive(); }
  void push(const QVariant& event) {
    if (!listening()) return;
    if (event.typeId() == QMetaType::QByteArray) pushedBytes += event.toByteArray().size();
    sink_->success(event);
  }
  void fail(const QString& code) {
    if (listening()) sink_->error(code, QStringLiteral("scripted"));
  }
  void end() {
    if (listening()) sink_->endOfStream();
  }

  QStringList calls;
  std::map<QString, engine::MethodResponse> answers;  // failures only; success otherwise
  QString eventsWhenStarted;
  bool capturing = false;
  bool microphone = false;  // push chunks every 16 ms while capturing
  qint64 pushedBytes = 0;
  std::function<void()> afterStop;
  int cancels = 0;

 private:
  QElapsedTimer capturedSince_;
  qint64 capturedBytes_ = 0;
  struct Handler : engine::StreamHandler {
    explicit Handler(FakeDictationAudioRunner* owner) : owner(owner) {}
    std::optional<engine::StreamError> onListen(const QVariant&, std::unique_ptr<engine::EventSink> sink) override {
      if (owner) owner->sink_ = std::move(sink);
      return std::nullopt;
    }
    std::optional<engine::StreamError> onCancel(const QVariant&) override {
      if (owner) {
        owner->sink_.reset();
        ++owner->cancels;
      }
      return std::nullopt;
    }
    FakeDictationAudioRunner* owner;
  };
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<engine::EventSink> sink_;
  QTimer microphoneTimer_;
};

}  // namespace recordingtest
