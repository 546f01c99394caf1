/*
 * Turns transcript segments into a JSON request, posts it and checks the answer strictly before
 * handing out a result. A translation passes from segmentBody() through the client to interpret(),
 * which checks the status and lets readAnswer() check the shape. Errors from the client or the
 * reader are logged and rewrapped by wrapped(), so callers of translateSegments() get one
 * exception type with a readable text. Saving the preference takes the opposite course and
 * swallows its errors after logging them.
 */
#include "features/translation/TranslationService.h"

#include "features/translation/TranslationException.h"
#include "services/ApiClient.h"
#include "utils/Logger.h"
#include "utils/PathSegment.h"

#include <QJsonArray>
#include <QJsonObject>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TranslationService"));
  return instance;
}

// Times are divided by 1000 for the request, so a startTime of 1500 is sent as 1.5. A segment
// without a speaker sends an explicit null and keeps the key.
QJsonObject segmentBody(const CompactSegment& s) {
  return QJsonObject{{QStringLiteral("id"), s.id},
                     {QStringLiteral("text"), s.text},
                     {QStringLiteral("start"), double(s.startTime) / 1000.0},
                     {QStringLiteral("end"), double(s.endTime) / 1000.0},
                     {QStringLiteral("speaker"), s.speakerId ? QJsonValue(*s.speakerId) : QJsonValue()}};
}

// The answer's segments; a shape the reader refuses raises (not a TranslationException).
TranslationResult readAnswer(const QJsonObject& body) {
  const QJsonValue segments = body.value(QStringLiteral("segments"));
  // Absent or null segments have their own message, which interpret() passes on unchanged; the
  // other shape errors here get the "Failed to translate: " prefix.
  if (segments.isUndefined() || segments.isNull()) throw TranslationException(QStringLiteral("No segments in response"));
  if (!segments.isArray()) throw std::runtime_error("\"segments\" is not a list");
  const QJsonArray list = segments.toArray();
  // Checked before reserving, so an oversized answer costs no further memory. Exactly kMaxSegments
  // is still accepted.
  if (list.size() > TranslationService::kMaxSegments) throw std::runtime_error("too many segments in response");
  TranslationResult result;
  result.segments.reserve(list.size());
  for (const QJsonValue& item : list) {
    if (!item.isObject()) throw std::runtime_error("a segment is not an object");
    result.segments.append(CompactSegment::fromJson(item.toObject()));
  }
  const QJsonValue cached = body.value(QStringLiteral("cached"));
  // Absent or null means not cached; any other value that is not a boolean, such as 1 or "true",
  // refuses the whole answer.
  if (!cached.isUndefined() && !cached.isNull() && !cached.isBool()) throw std::runtime_error("\"cached\" is not a flag");
  result.cached = cached.toBool(false);
  return result;
}

// Logs and builds the exception but does not throw it; that is left to the caller. A what() of "a
// segment is not an object" becomes "Failed to translate: a segment is not an object".
TranslationException wrapped(const std::exception& e) {
  const QString error = QString::fromUtf8(e.what());
  logger().severe(QStringLiteral("Translation error: ") + error, error);
  return TranslationException(QStringLiteral("Failed to translate: ") + error);
}

// The answer as a result; every refusal is a TranslationException.
TranslationResult interpret(const ApiResponse& response) {
  // Only 200 passes, so even a 204 is reported as a failure with its number.
  if (response.statusCode != 200 || response.data.isNull() || response.data.isUndefined()) {
    throw TranslationException(QStringLiteral("Translation failed with status %1").arg(response.statusCode));
  }
  try {
    if (!response.data.isObject()) throw std::runtime_error("the answer is not an object");
    return readAnswer(response.data.toObject());
  } catch (const TranslationException&) {
    // Already has its final text; without this handler the next one would log it and prefix it a
    // second time.
    throw;
  } catch (const std::exception& e) {
    throw wrapped(e);
  }
}

}  // namespace

TranslationService::TranslationService(ApiClient& api) : api_(api) {}

QCoro::Task<TranslationResult> TranslationService::translateSegments(QString fileId, QString languageCode,
                                                                     QList<CompactSegment> segments) {
  // The last two values go in through one arg() call, so a percent sign in the language code is
  // not taken for a placeholder.
  logger().info(QStringLiteral("Translating %1 segments to %2 for file %3").arg(segments.size()).arg(languageCode, fileId));
  QJsonArray body;
  for (const CompactSegment& s : segments) body.append(segmentBody(s));
  QJsonObject request;
  request.insert(QStringLiteral("segments"), body);
  request.insert(QStringLiteral("lang"), languageCode);
  ApiResponse response;
  // Carries a failed request out of the handler; interpret() then only ever sees a response that
  // arrived.
  std::optional<TranslationException> failure;
  try {
    auto posting = api_.post(QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/translate"), request);
    response = co_await posting;
  } catch (const std::exception& e) {
    failure = wrapped(e);
  }
  if (failure) throw *failure;
  // Throws for a bad status or shape, so the log line below is written for accepted answers only.
  TranslationResult result = interpret(response);
  logger().info(QStringLiteral("Translation %1: %2 segments")
                    .arg(result.cached ? QStringLiteral("loaded from cache") : QStringLiteral("completed"))
                    .arg(result.segments.size()));
  co_return result;
}

QCoro::Task<> TranslationService::setTranslationLanguagePreference(QString fileId, std::optional<QString> languageCode) {
  logger().info(QStringLiteral("Setting translation preference for %1: %2")
                    .arg(fileId, languageCode.value_or(QStringLiteral("null"))));
  try {
    QJsonObject request;
    // A missing language is sent as an explicit null, so the request always has the key.
    request.insert(QStringLiteral("language"), languageCode ? QJsonValue(*languageCode) : QJsonValue());
    auto posting = api_.post(QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/actions/setTranslationLanguage"), request);
    co_await posting;
    logger().info(QStringLiteral("Translation preference saved"));
  } catch (const std::exception& e) {
    // The error ends here, which lets callers start this without awaiting it or handling a
    // failure.
    logger().warning(QStringLiteral("Failed to save translation preference: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
