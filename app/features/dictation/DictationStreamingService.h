#pragma once

#include "features/dictation/AudioBuffer.h"
#include "features/dictation/StreamingTranscriptionCallbacks.h"
#include "features/dictation/TranscribeStreamArgs.h"
#include "native/DictationAudioStream.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <coroutine>
#include <vector>
#include <memory>
#include <optional>

class QWebSocket;

namespace app {

class ApiClient;

// One streaming transcription at a time: the microphone chunks are held from
// the first one (AudioBuffer), the speech-to-text socket is opened, the held
// audio is sent at its own pace and then every chunk as it comes; the proxy's
// running transcript is reported as partial texts, and when the dictation
// ends the last one is cleaned up by the service's process-text route.
// A new transcription replaces what is left of the previous one.
//
// A socket error, an "error" message or a close this service did not ask for
// ends the transcription with onError: a truncated text is never completed.
//
// UI thread only; frames are handled as they arrive; times from the app clock.
class DictationStreamingService : public QObject {
  Q_OBJECT

 public:
  explicit DictationStreamingService(ApiClient* rest, QObject* parent = nullptr);
  ~DictationStreamingService() override;

  // Without the socket open by then the transcription fails.
  static constexpr std::chrono::seconds kConnectTimeout{10};
  // The end of a dictation waits at most this for the proxy's last words
  // (a proxy that finishes its sentences late still has them in) ...
  static constexpr std::chrono::milliseconds kFinishBound{5000};
  // ... and, once it answered the last audio, this long of quiet.
  static constexpr std::chrono::milliseconds kQuietGap{150};
  // A larger message from the proxy fails the transcription.
  static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

  // A new transcription's buffer, fed by `audio` from now on.
  void startAudioBuffering(std::shared_ptr<DictationAudioStream> audio);
  // Opens the socket and reads the transcript until the transcription is
  // closed; completes after exactly one of onComplete or onError.
  QCoro::Task<> processStreamingAudioDictation(StreamingTranscriptionCallbacks callbacks,
                                               std::optional<QString> customVocabulary, QString outputLanguage,
                                               QString mode, QString outputLanguageName,
                                               std::optional<QVariantMap> windowContext);
  // The end of a dictation after its audio stopped: sends what is still held
  // at once, waits (bounded) for the proxy to answer it, then closes.
  QCoro::Task<> finishAndClose();
  // Stops the transcription now: the audio feed, the socket and the buffer
  // go; a running read completes with the last partial text.
  QCoro::Task<> forceCloseConnection();
  // Stops the transcription and drops its result: no callback follows.
  QCoro::Task<> cancelTranscription();

  const AudioBuffer* audioBuffer() const { return audioBuffer_.get(); }
  bool isStreamCancelled() const { return isStreamCancelled_; }

  // The proxy's URL: the REST base with ws(s), its query in this order.
  static QUrl socketUrl(const QString& restBaseUrl, const TranscribeStreamArgs& args);
  // The transcript a proxy message carries: only a JSON object with a "text"
  // string is one; "segments" joined by spaces unless all blank, else "text".
  // None for anything else (an HTML page, broken JSON) and for an "error"
  // message, with `error` set to its value.
  static std::optional<QString> transcriptOf(const QString& frame, std::optional<QString>* error);
  // Empty, under 3 characters, or a thank-you the recogniser makes of silence.
  static bool isUnusableFinal(const QString& transcript);
  static QString removeMDashes(QString text);
  // POST /dictations/process-text with the transcript, read as it arrives.
  // Raises on a transport failure, a status but 200 or an empty body.
  QCoro::Task<QString> processWithLLM(QString transcript, std::optional<QString> customVocabulary,
                                      QString outputLanguage, QString mode,
                                      std::optional<QVariantMap> windowContext);

 private:
  struct Session;
  void handleFrame(const std::shared_ptr<Session>& session, const QString& frame);
  void failSession(const std::shared_ptr<Session>& session, const QString& reason);
  void endSession(const std::shared_ptr<Session>& session);
  void dropSocket();
  // Something the running read or the finish waits for has happened:
  // resumes every waiter (at once, or from the event loop).
  void wakeAll();
  void wakeSoon();
  struct WakeAwaiter {
    DictationStreamingService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { service->waiters_.push_back(waiter); }
    void await_resume() const noexcept {}
  };
  // Resumes on the next wake() or after `delay`, whichever comes first.
  QCoro::Task<> waitForWake(std::chrono::milliseconds delay);

  ApiClient* rest_;
  std::shared_ptr<AudioBuffer> audioBuffer_;
  std::shared_ptr<DictationAudioStream> audio_;
  QList<QMetaObject::Connection> audioSubscription_;
  QWebSocket* activeChannel_ = nullptr;
  std::shared_ptr<Session> session_;
  bool isStreamCancelled_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace app
