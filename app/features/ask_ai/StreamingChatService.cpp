/*
 * Sends one question as a streaming POST and turns its course into callbacks and one result.
 * Headers set the status and session id; after that, text goes to the reader on a 200 and into a
 * bounded error buffer otherwise. When the read ends, the coroutine sorts the outcome in a fixed
 * order: failure of a callback or the read, refusal by status, stop by the user, empty answer,
 * whole answer. The Cancel object is shared with the caller and is the way to stop a running
 * question.
 */
#include "features/ask_ai/StreamingChatService.h"

#include "features/ask_ai/OwnedStreamingPost.h"
#include "features/ask_ai/StreamingChatReader.h"
#include "services/ApiClient.h"
#include "services/StreamingPost.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("StreamingChatService"));
  return instance;
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Of a refusal's body only this much is kept, and only one line of it is shown.
constexpr qsizetype kErrorBodyChars = 64 * 1024;
constexpr qsizetype kErrorLineChars = 200;

}  // namespace

// Picks one readable line from a refusal's body: {"message":"","error":"No quota\nTry later"}
// gives "No quota", because a blank "message" is passed over. A body that starts with a brace but
// does not parse, for instance because it was cut at the size limit, yields an empty object here,
// so its raw first line is used.
QString StreamingChatService::errorLine(const QString& body) {
  // A service's error object says in words what went wrong; the braces and quotes round it say nothing.
  QString said;
  if (body.trimmed().startsWith(u'{')) {
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
    for (const QLatin1String key : {QLatin1String("message"), QLatin1String("error")}) {
      const QJsonValue value = json.object().value(key);
      if (value.isString() && !value.toString().trimmed().isEmpty()) {
        said = value.toString();
        break;
      }
    }
  }
  QString line;
  for (const QStringView part : QStringView(said.isEmpty() ? body : said).split(u'\n')) {
    line = part.trimmed().toString();
    // Leading blank lines are skipped; a body of blank lines only leaves the line empty.
    if (!line.isEmpty()) break;
  }
  // The ellipsis counts towards the limit: 201 characters become 199 and the ellipsis.
  if (line.size() > kErrorLineChars) line = line.left(kErrorLineChars - 1) + QChar(0x2026);
  return line;
}

// The flag counts at once, before the queued abort runs: the reader and the text handler both ask
// it. A later sendMessage with the same object returns before it sends anything.
void StreamingChatService::Cancel::cancel() {
  cancelled_ = true;
  // Later: a cancel may come from inside a callback of this very read, and
  // the read's end finishes the request, reader and all.
  if (post_) QMetaObject::invokeMethod(post_.data(), [post = post_] { if (post) post->abort(); }, Qt::QueuedConnection);
}

StreamingChatService::StreamingChatService(ApiClient& client) : StreamingChatService(client, Limits{}) {}

StreamingChatService::StreamingChatService(ApiClient& client, Limits limits) : client_(client), limits_(limits) {}

// Single mode goes to "multi-file-stream", where its one recording travels as a list of one.
QString StreamingChatService::route(StreamingChatMode mode) {
  return mode == StreamingChatMode::multi ? QStringLiteral("toolcall-groq-stream") : QStringLiteral("multi-file-stream");
}

// The parameters are taken by value so that they live in the coroutine's frame: the reader and the
// handlers below refer to them until the read has ended.
QCoro::Task<StreamingChatResult> StreamingChatService::sendMessage(QString question, StreamingChatOptions options,
                                                                   StreamingChatCallbacks callbacks,
                                                                   std::shared_ptr<Cancel> cancel) {
  if (!cancel) cancel = std::make_shared<Cancel>();
  StreamingChatResult result;
  // Asked before the token, so a question already stopped reports no error.
  if (cancel->isCancelled()) {
    result.wasCancelled = true;
    co_return result;
  }
  const std::optional<QString>& token = client_.token();
  if (!token || token->isEmpty()) {
    logger().severe(QStringLiteral("❌ Authentication required"));
    result.failure = QStringLiteral("Authentication required");
    if (callbacks.onError) callbacks.onError(*result.failure);
    co_return result;
  }

  StreamingPost::Request request;
  // The team id is one path segment, whatever it holds.
  request.path = QStringLiteral("/files/ask/") + route(options.mode) + QLatin1Char('/') +
                 QString::fromLatin1(QUrl::toPercentEncoding(options.teamId));
  request.rawBody = options.toRequestBody(question);
  request.headers.insert("Content-Type", "application/json");
  request.headers.insert("Accept", "text/event-stream");
  request.idleTimeout = limits_.idleTimeout;
  request.maxBytes = limits_.maxBytes;
  logger().info(QStringLiteral("🌊 Sending streaming request to: ") + client_.httpClient().baseUrl() + request.path);
  logger().fine(QStringLiteral("Request body: ") + QString::fromUtf8(request.rawBody));

  // The handlers below capture locals by reference. The owner's deleter disconnects them when the
  // coroutine ends, so no late signal reaches a destroyed local.
  const OwnedStreamingPost post(new StreamingPost(client_, std::move(request)));
  cancel->post_ = post.get();
  StreamingChatReader reader(callbacks, [&cancel] { return cancel->isCancelled(); });
  int status = 0;
  std::optional<QString> sessionId;
  QString errorBody;
  std::optional<QString> callbackFailure;  // onSessionId raised: the read ends as broken

  // Connected before run, so that no signal is missed.
  QObject::connect(post.get(), &StreamingPost::headersReceived, [&](int code, const QMap<QByteArray, QByteArray>& headers) {
    status = code;
    const QString id = QString::fromUtf8(headers.value("x-session-id"));
    if (!id.isEmpty()) {
      logger().info(QStringLiteral("🆔 Received session ID from header: ") + id);
      sessionId = id;
      // An exception must not pass through Qt's signal delivery. It is kept, the read is aborted,
      // and the code after the await reports it.
      try {
        if (callbacks.onSessionId) callbacks.onSessionId(id);
      } catch (const std::exception& e) {
        callbackFailure = what(e);
        post->abort();
        return;
      }
    }
    if (status == 200) logger().info(QStringLiteral("✅ Streaming started successfully"));
  });
  QObject::connect(post.get(), &StreamingPost::textReceived, [&](const QString& piece) {
    if (status != 200) {
      // Takes only what still fits: with 65000 characters held, a piece of 1000 adds 536.
      if (errorBody.size() < kErrorBodyChars) errorBody += QStringView(piece).left(kErrorBodyChars - errorBody.size());
      return;
    }
    // Catches a piece that arrives between the cancel flag and its queued abort.
    if (cancel->isCancelled()) {
      logger().info(QStringLiteral("Request cancelled by user"));
      post->abort();
      return;
    }
    reader.feed(piece);
  });

  auto runCall = post->run();
  const StreamingPost::Outcome outcome = co_await runCall;
  // A cancel after this point only sets the flag, as there is no read left to abort.
  cancel->post_ = nullptr;
  result.wasCancelled = cancel->isCancelled();
  // A callback failure also ends the read as aborted, so it is ruled out here. A read that broke
  // for another reason remains a failure even when the user had cancelled.
  const bool stoppedByUser = result.wasCancelled && outcome.error == StreamingPost::Error::aborted && !callbackFailure;

  std::optional<QString> failure = callbackFailure;
  // Comes before the status check: a refusal whose body could not be read to its end is reported
  // as the broken read.
  if (!failure && !outcome.ok() && !stoppedByUser) failure = outcome.message;
  if (!failure && status != 200 && !result.wasCancelled) {
    const QString message = QStringLiteral("Request failed with status %1: %2").arg(status).arg(errorLine(errorBody));
    logger().severe(QStringLiteral("❌ ") + message);
    result.failure = message;
    try {
      if (callbacks.onError) callbacks.onError(message);
      co_return result;
    } catch (const std::exception& e) {
      // An exception from onError becomes the failure, and the code below replaces the refusal
      // message in the result with it.
      failure = what(e);
    }
  }
  // A broken answer keeps what arrived of it.
  const auto broken = [&](const QString& reason) {
    const QString message = QStringLiteral("Streaming error: ") + reason;
    logger().severe(QStringLiteral("❌ ") + message);
    // On any other status the text received was a refusal, so neither text nor session id is
    // handed out.
    if (status == 200) {
      result.sessionId = sessionId;
      result.autoSelectedFileIds = reader.fileIds();
      result.fullText = reader.text();
    }
    result.failure = message;
    if (callbacks.onError) callbacks.onError(message);
  };
  if (failure) {
    broken(*failure);
    co_return result;
  }
  if (status != 200) co_return result;  // cancelled while a refusal was read

  // Must run before the check below, because the unfinished last line may hold the only event.
  reader.finish();
  // A whole body without a single event (an HTML page, lines the reader
  // cannot split) is no answer, however cleanly it ended.
  if (!reader.sawEvent() && !result.wasCancelled) {
    broken(QStringLiteral("no answer arrived"));
    co_return result;
  }
  // A stopped question also ends here, with the text so far and no failure; wasCancelled tells it
  // from a whole answer.
  result.sessionId = sessionId;
  result.autoSelectedFileIds = reader.fileIds();
  result.fullText = reader.text();
  logger().info(QStringLiteral("🏁 Streaming completed. Response length: %1, wasCancelled: %2")
                    .arg(result.fullText.size())
                    .arg(result.wasCancelled ? QStringLiteral("true") : QStringLiteral("false")));
  co_return result;
}

}  // namespace app
