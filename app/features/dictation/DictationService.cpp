/*
 * Talks to the dictation routes over HTTP and turns their JSON into typed values. A clean-up
 * request builds its query and URL first, goes out through a client made for that one request, and
 * has its answer unwrapped to plain text; history and edits go through the shared REST client
 * instead. All three requests follow one pattern: a failure is logged here and raised again, so
 * the caller still has to handle it. The parsers raise on a malformed list or page count rather
 * than fill in defaults.
 */
#include "features/dictation/DictationService.h"

#include "config.h"
#include "features/dictation/CleanupAnswer.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/ApiHttpClient.h"
#include "services/AppException.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "utils/PathSegment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("DictationService"));
  return log;
}

int requiredInteger(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  const double number = value.toDouble();
  if (!value.isDouble() || number != double(qint64(number)) || number < INT_MIN || number > INT_MAX) {
    throw AppException(QStringLiteral("Pagination without an integer \"%1\"").arg(QLatin1String(key)));
  }
  return int(number);
}

// Keys and values are encoded one by one before joining, so a separator inside a value cannot
// split it: customVocabulary with "R&D" becomes customVocabulary=R%26D. The list's order is kept.
QString encodedQuery(const DictationService::Query& query) {
  QString out;
  for (const auto& [key, value] : query) {
    if (!out.isEmpty()) out += QLatin1Char('&');
    out += QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
  }
  return out;
}

}  // namespace

DictationPagination DictationPagination::fromJson(const QJsonObject& json) {
  DictationPagination p;
  p.total = requiredInteger(json, "total");
  p.page = requiredInteger(json, "page");
  p.limit = requiredInteger(json, "limit");
  p.pages = requiredInteger(json, "pages");
  return p;
}

DictationHistoryResponse DictationHistoryResponse::fromJson(const QJsonObject& json) {
  const QJsonValue data = json.value(QStringLiteral("data"));
  const QJsonValue pagination = json.value(QStringLiteral("pagination"));
  if (!data.isArray()) throw AppException(QStringLiteral("Dictation history without a \"data\" list"));
  if (!pagination.isObject()) throw AppException(QStringLiteral("Dictation history without \"pagination\""));
  DictationHistoryResponse response;
  // One item that is not an object fails the whole answer; a partial history is never returned.
  for (const QJsonValue& item : data.toArray()) {
    if (!item.isObject()) throw AppException(QStringLiteral("Dictation history item is not a map"));
    response.data << DictationItem::fromJson(item.toObject());
  }
  response.pagination = DictationPagination::fromJson(pagination.toObject());
  return response;
}

DictationService::DictationService(ApiClient& rest) : rest_(rest) {}

QString DictationService::jsonText(const QJsonValue& data) {
  if (data.isString()) return data.toString();
  if (data.isObject()) return QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
  if (data.isArray()) return QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
  // Numbers and booleans go through QVariant, so true becomes "true"; an undefined value gives an
  // empty text, as null does.
  return data.isNull() ? QString() : data.toVariant().toString();
}

DictationService::Query DictationService::cleanupQuery(const QString& mode, const QString& language,
                                                       const std::optional<QString>& customVocabulary,
                                                       const std::optional<QVariantMap>& windowContext) {
  Query query{{QStringLiteral("mode"), mode},
              {QStringLiteral("language"), language},
              {QStringLiteral("targetLanguage"), OutputLanguageUtils::getLanguageName(language)},
              {QStringLiteral("skipLLMProcessing"), QStringLiteral("false")}};
  // Trimming only decides whether the vocabulary is blank; what is sent keeps its outer spaces.
  if (customVocabulary && !customVocabulary->trimmed().isEmpty()) {
    query.append({QStringLiteral("customVocabulary"), *customVocabulary});
  }
  // Only an absent context leaves the key out; an empty map is still sent, as {}.
  if (windowContext) {
    const QJsonObject context = QJsonObject::fromVariantMap(*windowContext);
    query.append({QStringLiteral("windowContext"), QString::fromUtf8(QJsonDocument(context).toJson(QJsonDocument::Compact))});
  }
  return query;
}

QString DictationService::cleanupUrl(const QString& route, const Query& query) {
  QUrl url(Config::authBaseUrlV2() + QStringLiteral("/dictations/") + route);
  // The query is already percent-encoded here, and FullyEncoded keeps it so in the result; a more
  // readable format could turn %20 back into a space.
  url.setQuery(encodedQuery(query));
  return url.toString(QUrl::FullyEncoded);
}

// The request is taken by value so that it lives in the coroutine across the waits; its mode is
// still read after the answer has arrived.
QCoro::Task<QString> DictationService::processAudioDictation(AudioRequest input) {
  try {
    QString language;
    // A language that is given skips the lookup, even when it is an empty string.
    if (input.outputLanguage) {
      language = *input.outputLanguage;
    } else {
      auto fallback = OutputLanguageUtils::getOutputLanguageWithFallback(input.settings, input.preferences);
      language = co_await fallback;
    }
    ApiRequest request;
    request.method = "POST";
    request.path = cleanupUrl(QStringLiteral("process-audio"), cleanupQuery(input.mode, language, input.customVocabulary, input.windowContext));
    // Moves the recording out instead of copying it; input.audio must not be read after this.
    request.rawBody = std::move(input.audio);
    request.rawContentType = "audio/wav";
    request.idleTimeout = kIdleTimeout;
    request.maxResponseBytes = kMaxAnswerBytes;
    // The separate client has none of the REST client's hooks, so the token is added by hand;
    // without one the request goes out with no Authorization header.
    if (rest_.token() && !rest_.token()->isEmpty()) request.headers.insert("Authorization", "Bearer " + rest_.token()->toUtf8());
    ApiResponse response;
    {
      // A client of its own, without the REST client's hooks, gone with the request.
      ApiHttpClient client(Config::authBaseUrlV2());
      auto sending = client.fetch(std::move(request));
      response = co_await sending;
    }
    if (response.statusCode != 200) {
      throw AppException(QStringLiteral("Server-side dictation failed: %1 - %2").arg(response.statusCode).arg(DictationService::jsonText(response.data)));
    }
    const QString text = CleanupAnswer::parse(DictationService::jsonText(response.data));
    // An empty text is a valid result, not a failure: it returns before the event, so nothing is
    // tracked for it.
    if (text.isEmpty()) {
      logger().warning(QStringLiteral("Server returned empty transcript"));
      co_return text;
    }
    // The inner try keeps a tracking failure away from the outer handler: the text is already
    // there and is still returned. It is returned only once the event's wait has ended.
    try {
      auto event = AnalyticsService::instance().trackEvent(
          QStringLiteral("new-dictation"),
          QJsonObject{{"transcript", text}, {"mode", input.mode}, {"timestamp", Clock::current().now().toString(Qt::ISODateWithMs)}});
      co_await event;
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("Failed to track dictation event: ") + QString::fromUtf8(e.what()));
    }
    co_return text;
  } catch (const std::exception&) {
    logger().severe(QStringLiteral("Error in server-side dictation processing: ") + describeFailure(std::current_exception()));
    throw;
  }
}

QCoro::Task<DictationHistoryResponse> DictationService::getDictationHistory(QString ownerId) {
  try {
    auto fetching = rest_.get(QStringLiteral("/dictations/owner/") + pathSegment(ownerId));
    const ApiResponse response = co_await fetching;
    // Must come before the general status check, which would raise on a 404.
    if (response.statusCode == 404) {
      logger().info(QStringLiteral("Dictation history route not available; showing none"));
      co_return DictationHistoryResponse{};
    }
    if (response.statusCode != 200) {
      throw AppException(QStringLiteral("API returned %1: %2").arg(response.statusCode).arg(DictationService::jsonText(response.data)));
    }
    // A body that is not an object becomes an empty one here, so the parser raises for the missing
    // "data".
    DictationHistoryResponse history = DictationHistoryResponse::fromJson(response.data.toObject());
    logger().info(QStringLiteral("Fetched %1 dictations (page %2 of %3)")
                      .arg(history.data.size())
                      .arg(history.pagination.page)
                      .arg(history.pagination.pages));
    co_return history;
  } catch (const std::exception&) {
    logger().severe(QStringLiteral("Error fetching dictation history: ") + describeFailure(std::current_exception()));
    throw;
  }
}

QCoro::Task<DictationItem> DictationService::updateDictation(QString dictationId, QString text) {
  try {
    auto putting = rest_.put(QStringLiteral("/dictations/") + pathSegment(dictationId), QJsonObject{{"text", text}});
    const ApiResponse response = co_await putting;
    // Other success codes, such as 204, count as failures too, since the stored item is read from
    // the body.
    if (response.statusCode != 200) throw AppException(QStringLiteral("Failed to update dictation: %1").arg(response.statusCode));
    co_return DictationItem::fromJson(response.data.toObject().value(QStringLiteral("data")).toObject());
  } catch (const std::exception&) {
    logger().severe(QStringLiteral("Error updating dictation: ") + describeFailure(std::current_exception()));
    throw;
  }
}

}  // namespace app
