/*
 * Turns live microphone audio into text over a WebSocket, then cleans the text up through a REST
 * call. Audio chunks go into the AudioBuffer, which is flushed to the socket once it is connected;
 * the socket's signals record what came back in the shared Session and queue a wake, and the
 * coroutines parked in waiters_ look at that state again. Call startAudioBuffering before
 * processStreamingAudioDictation, so that the first words are held while the socket opens.
 * finishAndClose, forceCloseConnection and cancelTranscription then end the session that the
 * running read is waiting on.
 */
#include "features/dictation/DictationStreamingService.h"

#include "config.h"
#include "features/dictation/CleanupAnswer.h"
#include "features/dictation/DictationService.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/EventStreamLines.h"
#include "services/StreamingPost.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QWebSocket>

namespace app {

namespace {

using namespace std::chrono_literals;

const Logger& logger() {
  static const Logger log(QStringLiteral("DictationStreamingService"));
  return log;
}

}  // namespace

// One socket's reading: what the frames said and how it ended.
struct DictationStreamingService::Session {
  // Tested for null at each use, because cancelTranscription empties them while the run may still
  // be going.
  StreamingTranscriptionCallbacks callbacks;
  QString previous;  // the last partial text
  // Not cleared when the socket closes, so after the end it still tells whether the proxy was ever
  // reached.
  bool connected = false;
  // Set by endSession alone. The first end wins: later frames, errors and closes leave the session
  // as it is.
  bool ended = false;
  bool closing = false;  // this side closes the socket: its end is no failure
  bool discarded = false;  // cancelled: nothing is cleaned up or reported
  std::optional<QString> failure;
  // Counts blank and repeated transcripts too, since they prove that the proxy answered.
  int messages = 0;
  // Invalid until the first transcript. finishAndClose compares it with lastSentAt to tell whether
  // the last audio was answered.
  QDateTime lastMessageAt;
  QDateTime lastSentAt;
};

DictationStreamingService::DictationStreamingService(ApiClient* rest, QObject* parent) : QObject(parent), rest_(rest) {}

// The audio feed and the socket's handlers are cut here, so that none of their signals runs on
// members being destroyed.
DictationStreamingService::~DictationStreamingService() {
  for (const QMetaObject::Connection& c : audioSubscription_) disconnect(c);
  if (session_) session_->closing = true;
  dropSocket();
}

// The scheme is swapped by prefix length: "http:" has 5 characters and "https:" 6, so mid() keeps
// everything from the slashes on. A base changed by the first test starts with "ws:" and cannot
// match the second. Other schemes pass through as they are.
QUrl DictationStreamingService::socketUrl(const QString& restBaseUrl, const TranscribeStreamArgs& args) {
  QString base = restBaseUrl;
  if (base.startsWith(QLatin1String("http:"))) base = QStringLiteral("ws:") + base.mid(5);
  if (base.startsWith(QLatin1String("https:"))) base = QStringLiteral("wss:") + base.mid(6);
  QUrl url(base + QStringLiteral("/proxy/fireworks/sasr"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("response_format"), args.responseFormat);
  query.addQueryItem(QStringLiteral("language"), args.language);
  url.setQuery(query);
  return url;
}

std::optional<QString> DictationStreamingService::transcriptOf(const QString& frame, std::optional<QString>* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject message = doc.object();
  // Tested before "text", so a message carrying both counts as an error. The key's presence is
  // enough, whatever its value.
  if (message.contains(QStringLiteral("error"))) {
    if (error) *error = DictationService::jsonText(message.value(QStringLiteral("error")));
    return std::nullopt;
  }
  const QJsonValue textValue = message.value(QStringLiteral("text"));
  // An empty string is still a transcript here; a missing or non-string "text" is not.
  if (!textValue.isString()) return std::nullopt;
  QString text = textValue.toString();
  const QJsonValue segments = message.value(QStringLiteral("segments"));
  if (segments.isArray()) {
    QStringList parts;
    // Segments "Hello" and "world" give "Hello world". A segment without a text string adds an
    // empty part, which leaves just its separating space.
    for (const QJsonValue& segment : segments.toArray()) parts << segment.toObject().value(QStringLiteral("text")).toString();
    const QString joined = parts.join(QLatin1Char(' '));
    if (!joined.trimmed().isEmpty()) text = joined;
  }
  return text;
}

// The whole trimmed text is compared, not a part of it: "OK" has 2 characters and is dropped,
// "Yes" has 3 and stays, and "Thank you for coming" stays as well.
bool DictationStreamingService::isUnusableFinal(const QString& transcript) {
  const QString trimmed = transcript.trimmed();
  if (trimmed.size() < 3) return true;
  const QString lower = trimmed.toLower();
  return lower == QLatin1String("thank you.") || lower == QLatin1String("thank you");
}

QString DictationStreamingService::removeMDashes(QString text) {
  if (text.isEmpty()) return text;
  for (QChar& c : text) {
    // Em dash, en dash and horizontal bar each become one hyphen. The length and the surrounding
    // spaces do not change.
    if (c == QChar(0x2014) || c == QChar(0x2013) || c == QChar(0x2015)) c = QLatin1Char('-');
  }
  return text;
}

void DictationStreamingService::startAudioBuffering(std::shared_ptr<DictationAudioStream> audio) {
  for (const QMetaObject::Connection& c : audioSubscription_) disconnect(c);
  audioSubscription_.clear();
  if (session_) {
    // The old session ends without a failure of its own. Its run wakes later from the event loop
    // and settles its own callbacks.
    session_->closing = true;
    endSession(session_);
  }
  dropSocket();
  // A run suspended in its flush holds its own reference to the old buffer, so replacing the
  // pointer alone would not let go of it.
  if (audioBuffer_) audioBuffer_->reset();
  audioBuffer_ = std::make_shared<AudioBuffer>();
  isStreamCancelled_ = false;
  audio_ = std::move(audio);
  // Without an audio stream the new buffer stays in place, with nothing feeding it.
  if (!audio_) return;
  // Held weakly, so the connection does not keep a dropped buffer alive and a late chunk for it
  // goes nowhere.
  std::weak_ptr<AudioBuffer> buffer = audioBuffer_;
  audioSubscription_ << connect(audio_.get(), &DictationAudioStream::chunk, this, [buffer](const QByteArray& bytes) {
    if (auto b = buffer.lock()) b->addChunk(bytes);
  });
  audioSubscription_ << connect(audio_.get(), &DictationAudioStream::error, this,
                                [](const QString& text) { logger().warning(QStringLiteral("Error in audio stream: ") + text); });
  audioSubscription_ << connect(audio_.get(), &DictationAudioStream::closed, this,
                                [] { logger().info(QStringLiteral("Audio stream ended")); });
}

void DictationStreamingService::dropSocket() {
  QWebSocket* socket = std::exchange(activeChannel_, nullptr);
  if (!socket) return;
  // Must come before abort(): otherwise the resulting disconnected signal would reach the handlers
  // and could be taken for an early close.
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void DictationStreamingService::handleFrame(const std::shared_ptr<Session>& session, const QString& frame) {
  if (session->ended) return;
  // Set by forceCloseConnection, so frames that arrive after the closing began cannot change the
  // text.
  if (isStreamCancelled_) {
    logger().info(QStringLiteral("Session cancelled, ignoring late transcription"));
    return;
  }
  std::optional<QString> error;
  const std::optional<QString> transcript = transcriptOf(frame, &error);
  if (error) {
    logger().severe(QStringLiteral("Received error from transcription service: ") + *error);
    failSession(session, *error);
    return;
  }
  if (!transcript) {
    // A gateway's error page or a broken message is no text of the user's.
    logger().warning(QStringLiteral("Ignoring a message that is not a transcript (%1 characters)").arg(frame.size()));
    return;
  }
  ++session->messages;
  // Stamped for a repeated or blank transcript as well, because finishAndClose measures the
  // proxy's silence from here.
  session->lastMessageAt = Clock::current().now();
  const QString text = transcript->trimmed();
  // A blank text does not wipe the last good one: after "Hello", an empty message leaves previous
  // at "Hello" and reports nothing.
  if (!text.isEmpty() && text != session->previous) {
    session->previous = text;
    if (session->callbacks.onPartialTranscript) session->callbacks.onPartialTranscript(text);
  }
  wakeSoon();
}

void DictationStreamingService::failSession(const std::shared_ptr<Session>& session, const QString& reason) {
  if (session->ended) return;
  // Stored before the end is signalled, so the woken run finds the reason. A failure after the end
  // is dropped and cannot turn a finished session into a failed one.
  session->failure = reason;
  endSession(session);
}

// Marks and wakes, nothing more: the socket is left to the run or to the closing method, so this
// may be called from a socket handler.
void DictationStreamingService::endSession(const std::shared_ptr<Session>& session) {
  if (session->ended) return;
  session->ended = true;
  wakeSoon();
}

void DictationStreamingService::wakeSoon() {
  // From the event loop: the waiters close the socket, which must not happen
  // inside one of its own signals.
  QMetaObject::invokeMethod(this, [this] { wakeAll(); }, Qt::QueuedConnection);
}

void DictationStreamingService::wakeAll() {
  std::vector<std::coroutine_handle<>> waiting;
  // The list is swapped out first because a resumed waiter may park itself again at once. It then
  // lands in the fresh list and waits for the next wake, and this loop's iterators stay valid.
  waiting.swap(waiters_);
  for (std::coroutine_handle<> waiter : waiting) waiter.resume();
}

// The timer goes through wakeSoon and so resumes every waiter, not just this one. Callers must
// test their condition again and work out the time left after each return.
QCoro::Task<> DictationStreamingService::waitForWake(std::chrono::milliseconds delay) {
  ClockTimer timer = Clock::current().singleShot(delay, [this] { wakeSoon(); });
  WakeAwaiter woken{this};
  co_await woken;
}

// Goes through four stages: connect, flush the held audio, park until the session ends, then
// report a failure, an empty text or a cleaned one. The arguments are taken by value because they
// must live across the suspensions. After each wait self is tested, since the service may have
// been destroyed meanwhile.
QCoro::Task<> DictationStreamingService::processStreamingAudioDictation(
    StreamingTranscriptionCallbacks callbacks, std::optional<QString> customVocabulary, QString outputLanguage,
    QString mode, QString outputLanguageName, std::optional<QVariantMap> windowContext) {
  Q_UNUSED(outputLanguageName);  // the clean-up query names the language itself
  QPointer<DictationStreamingService> self(this);
  isStreamCancelled_ = false;
  // Covers a run started without a fresh startAudioBuffering. The audio buffer is left alone, as
  // it may already hold this run's first words.
  if (activeChannel_) {
    logger().info(QStringLiteral("Cleaning up stale WebSocket from previous session"));
    if (session_) {
      session_->closing = true;
      endSession(session_);
    }
    dropSocket();
  }
  auto session = std::make_shared<Session>();
  session->callbacks = std::move(callbacks);
  session_ = session;
  // A reference, not a copy: when cancelTranscription empties the callbacks, this run sees it even
  // in the middle of the clean-up.
  const StreamingTranscriptionCallbacks& report = session->callbacks;
  try {
    const TranscribeStreamArgs args{QStringLiteral("verbose_json"), outputLanguage};
    const QUrl url = socketUrl(Config::authBaseUrlV2(), args);
    logger().info(QStringLiteral("Connecting to WebSocket: ") + url.toString());
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A transcript is a few kilobytes of text.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    // A message may be split over several frames, so the frame limit alone would not bound it.
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    activeChannel_ = socket;
    // The handlers hold the session weakly, so a signal that comes after the session is gone does
    // nothing.
    std::weak_ptr<Session> weak = session;
    connect(socket, &QWebSocket::connected, this, [this, weak] {
      // A connection that succeeds after the session ended, for example after the timeout, no
      // longer counts.
      if (auto s = weak.lock(); s && !s->ended) {
        s->connected = true;
        wakeSoon();
      }
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& frame) {
      if (auto s = weak.lock()) handleFrame(s, frame);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray& frame) {
      auto s = weak.lock();
      if (!s) return;
      // Stateless because each frame is a whole message: a character cut off at its end is an
      // error, not something to carry into the next frame. hasError() means something only after
      // the result has been converted to a QString.
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = decoder.decode(frame);
      if (decoder.hasError()) {
        failSession(s, QStringLiteral("a message is not valid UTF-8"));
        return;
      }
      handleFrame(s, text);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, weak, socket](QAbstractSocket::SocketError) {
      auto s = weak.lock();
      if (!s || s->closing) return;
      logger().severe(QStringLiteral("WebSocket error: ") + socket->errorString());
      failSession(s, socket->errorString());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, weak, socket] {
      auto s = weak.lock();
      if (!s) return;
      logger().info(QStringLiteral("WebSocket connection closed"));
      // Only a close this side asked for ends the transcription well.
      if (s->closing) {
        endSession(s);
      } else if (socket->error() != QAbstractSocket::UnknownSocketError) {
        failSession(s, socket->errorString());
      } else {
        failSession(s, QStringLiteral("the transcription connection closed early"));
      }
    });
    socket->open(url);

    // Fixed once, so wakes do not extend it: with a 10 s timeout, a wake after 4 s leaves a wait
    // of 6 s.
    const QDateTime connectDeadline = Clock::current().now().addMSecs(std::chrono::milliseconds(kConnectTimeout).count());
    while (!session->connected && !session->ended) {
      const qint64 left = Clock::current().now().msecsTo(connectDeadline);
      if (left <= 0) {
        // This ends the session, so the steps below skip the flush and the waiting and go straight
        // to dropping the socket and reporting.
        failSession(session, QStringLiteral("no connection after %1 s").arg(kConnectTimeout.count()));
        break;
      }
      auto waiting = waitForWake(std::chrono::milliseconds(left));
      co_await waiting;
      if (!self) co_return;
    }
    if (session->connected && !session->ended) {
      logger().info(QStringLiteral("Connected to WebSocket: ") + url.toString());
      // The local reference keeps the buffer alive during the flush, as forceCloseConnection may
      // drop audioBuffer_ in the meantime.
      if (std::shared_ptr<AudioBuffer> buffer = audioBuffer_) {
        QPointer<QWebSocket> target(socket);
        // Returns nothing on success and the reason on failure. It guards the socket and holds the
        // session weakly, so a call after either has gone is harmless to both.
        auto send = [target, weak](const QByteArray& frame) -> std::optional<QString> {
          if (!target || target->state() != QAbstractSocket::ConnectedState) return QStringLiteral("the socket is not open");
          if (target->sendBinaryMessage(frame) != frame.size()) return target->errorString();
          if (auto s = weak.lock()) s->lastSentAt = Clock::current().now();
          return std::nullopt;
        };
        logger().fine(QStringLiteral("Buffer before the flush: %1 chunks").arg(buffer->heldChunks()));
        auto flushing = buffer->flushToWebSocket(send);
        co_await flushing;
        if (!self) co_return;
        logger().info(QStringLiteral("Buffer flushed; live chunks go straight to the socket"));
      } else {
        logger().warning(QStringLiteral("No audio buffer found - may have missed initial audio"));
      }
    }
    // No time limit applies here: a dictation lasts until a handler fails the session or one of
    // the closing methods ends it.
    while (!session->ended) {
      WakeAwaiter woken{this};
      co_await woken;
      if (!self) co_return;
    }
    // If a newer run has taken over, activeChannel_ is that run's socket and must be left open.
    if (session_ == session) dropSocket();
    if (session->discarded) co_return;
    // Closed before the proxy ever heard the audio: that is no empty dictation.
    if (!session->failure && !session->connected) session->failure = QStringLiteral("the transcription never connected");
    // Heard the audio but never said a word: the text was lost, not empty.
    if (!session->failure && session->messages == 0 && session->lastSentAt.isValid()) {
      session->failure = QStringLiteral("the transcription sent no transcript");
    }
    if (session->failure) {
      logger().severe(QStringLiteral("Streaming transcription error: ") + *session->failure);
      if (report.onError) report.onError(QStringLiteral("Transcription failed: ") + *session->failure);
      co_return;
    }

    // The last partial text serves as the final one; no separate closing message is expected from
    // the proxy.
    const QString finalText = session->previous.trimmed();
    if (finalText.isEmpty()) {
      if (report.onComplete) report.onComplete(QString());
      co_return;
    }
    if (isUnusableFinal(finalText)) {
      logger().info(QStringLiteral("Final transcript too short or contains artifacts"));
      if (report.onComplete) report.onComplete(QString());
      co_return;
    }
    const QString dashFree = removeMDashes(finalText);
    QString text;
    // A failed clean-up must not cost the user the dictation, so the transcript is delivered with
    // just its dashes replaced.
    try {
      auto cleaning = processWithLLM(dashFree, customVocabulary, outputLanguage, mode, windowContext);
      text = co_await cleaning;
    } catch (...) {
      logger().warning(QStringLiteral("LLM processing failed, using raw transcript: ") + describeFailure(std::current_exception()));
      text = dashFree;
    }
    if (!self) co_return;
    if (report.onComplete) report.onComplete(text);
  } catch (...) {
    const QString failure = describeFailure(std::current_exception());
    logger().severe(QStringLiteral("Error in streaming dictation processing: ") + failure);
    // Drops the socket just when it still belongs to this run and the service still exists.
    if (self && session_ == session) dropSocket();
    if (report.onError) report.onError(QStringLiteral("Streaming processing failed: ") + failure);
  }
}

// Waits in a loop for one of three things: the session ends, the proxy has answered and gone
// quiet, or kFinishBound runs out. The close that follows lets the run complete with its last
// partial text.
QCoro::Task<> DictationStreamingService::finishAndClose() {
  QPointer<DictationStreamingService> self(this);
  const std::shared_ptr<Session> session = session_;
  const QDateTime deadline = Clock::current().now().addMSecs(kFinishBound.count());
  if (audioBuffer_) audioBuffer_->sendHeldNow();
  while (session && !session->ended) {
    const QDateTime now = Clock::current().now();
    const qint64 left = now.msecsTo(deadline);
    if (left <= 0) {
      logger().warning(QStringLiteral("The transcription did not answer the last audio in time; closing"));
      break;
    }
    // Until the socket is connected and the buffer reports ready, silence from the proxy proves
    // nothing, so the wait may use the full bound.
    const bool live = session->connected && (!audioBuffer_ || audioBuffer_->isReady());
    // True when audio went out after the last transcript: sent at 1000 ms and answered at 900 ms
    // is still open. Equal times count as answered.
    const bool sentSince = session->lastSentAt.isValid() &&
                           (!session->lastMessageAt.isValid() || session->lastMessageAt < session->lastSentAt);
    std::chrono::milliseconds wait(left);
    if (live && !sentSince) {
      // The proxy has answered everything sent: close once it has been quiet.
      const qint64 quiet = session->lastMessageAt.isValid() ? session->lastMessageAt.msecsTo(now) : kQuietGap.count();
      if (quiet >= kQuietGap.count()) break;
      wait = std::min(wait, std::chrono::milliseconds(kQuietGap.count() - quiet));
    }
    auto waiting = waitForWake(wait);
    co_await waiting;
    if (!self) co_return;
  }
  auto closing = forceCloseConnection();
  co_await closing;
}

QCoro::Task<> DictationStreamingService::forceCloseConnection() {
  logger().info(QStringLiteral("Closing the streaming transcription"));
  // Set first, so handleFrame ignores anything that still arrives. endSession only queues the
  // wake, so the waiting run resumes after this method has finished and finds the socket already
  // released.
  isStreamCancelled_ = true;
  for (const QMetaObject::Connection& c : audioSubscription_) disconnect(c);
  audioSubscription_.clear();
  audio_.reset();
  if (session_) {
    session_->closing = true;
    endSession(session_);
  }
  if (activeChannel_) {
    QWebSocket* socket = std::exchange(activeChannel_, nullptr);
    socket->disconnect(this);
    // close() starts the WebSocket closing handshake, unlike the abort() in dropSocket.
    socket->close();
    socket->deleteLater();
  }
  if (audioBuffer_) {
    audioBuffer_->reset();
    audioBuffer_.reset();
  }
  co_return;
}

QCoro::Task<> DictationStreamingService::cancelTranscription() {
  if (session_) {
    // Both steps are needed before the close: discarded stops a run that still waits for the
    // session's end, and the emptied callbacks silence one already busy with the clean-up.
    session_->discarded = true;
    session_->callbacks = {};
  }
  auto closing = forceCloseConnection();
  co_await closing;
}

QCoro::Task<QString> DictationStreamingService::processWithLLM(QString transcript, std::optional<QString> customVocabulary,
                                                               QString outputLanguage, QString mode,
                                                               std::optional<QVariantMap> windowContext) {
  if (!rest_) throw AppException(QStringLiteral("No REST client"));
  StreamingPost::Request request;
  request.path = DictationService::cleanupUrl(
      QStringLiteral("process-text"), DictationService::cleanupQuery(mode, outputLanguage, customVocabulary, windowContext));
  // The transcript is the whole body; mode, language, vocabulary and window context travel in the
  // query.
  request.rawBody = transcript.toUtf8();
  request.headers.insert("Content-Type", "text/plain");
  request.idleTimeout = DictationService::kIdleTimeout;
  request.maxBytes = DictationService::kMaxAnswerBytes;
  StreamingPost post(*rest_, std::move(request));
  // Lines are taken as they come; one cut between two reads waits for its rest.
  EventStreamLines lines;
  // Keeps the raw answer next to the parsed fragments, because whether it is an event stream shows
  // only as its lines arrive.
  QString body;
  QString fragments;
  bool streamed = false;
  auto take = [&](const QString& line) {
    // A single such line makes the whole answer count as streamed, and then the fragments are
    // returned instead of the body.
    if (line.startsWith(QLatin1String("data: "))) streamed = true;
    if (const std::optional<QString> fragment = CleanupAnswer::fragmentOf(QStringView(line).trimmed())) fragments += *fragment;
  };
  connect(&post, &StreamingPost::textReceived, &post, [&](const QString& piece) {
    body += piece;
    for (const QString& line : lines.feed(piece)) take(line);
  });
  auto running = post.run();
  const StreamingPost::Outcome outcome = co_await running;
  // A status of 0 is left to the ok() test below, which reports the outcome's own message instead
  // of a number.
  if (outcome.status != 0 && outcome.status != 200) {
    throw AppException(QStringLiteral("Failed to process transcript with LLM: %1").arg(outcome.status));
  }
  if (!outcome.ok()) throw AppException(outcome.message);
  // The last line may come without a line break; without this its fragment would be lost.
  take(lines.rest());
  if (body.isEmpty()) throw AppException(QStringLiteral("Response body is empty"));
  co_return streamed ? fragments.trimmed() : body.trimmed();
}

}  // namespace app
