/*
 * Carries out the personal-template requests and title generation as coroutines of one shape: load
 * the token, send one request, check the status, then read the reply if it is needed. Refusals are
 * thrown inside the operation's own try block, so they meet the same catch as client and parsing
 * failures. That catch stores the exception, and failWith then logs it and throws the AppException
 * the caller sees. The operations share the client pointer, which api() looks up anew at each use.
 */
#include "features/templates/CustomTemplateService.h"

#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/RequestFailure.h"
#include "services/models/JsonReadError.h"
#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CustomTemplateService"));
  return instance;
}

// Strings come back bare, without JSON quotes; objects and lists become compact JSON, and null or
// missing values an empty text. Numbers and booleans go through QVariant, so true reads "true".
QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isNull() || value.isUndefined()) return QString();
  return value.toVariant().toString();
}

// Escapes an id so that it stays one segment of the path: "a/b?c" becomes "a%2Fb%3Fc".
QString pathSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The reason of an inner failure, as "Exception: <message>".
QString innerText(const std::exception_ptr& failure) {
  // Rethrowing is the way to get at the type behind an exception_ptr. The std::exception handler
  // stays last, since a base type listed earlier would catch its derived types first.
  try {
    std::rethrow_exception(failure);
  } catch (const AppException& error) {
    return error.printed();
  } catch (const RequestFailure& error) {
    return QStringLiteral("Exception: ") + error.message();
  } catch (const JsonReadError& error) {
    return QStringLiteral("Exception: ") + error.message();
  } catch (const std::exception& error) {
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
  }
}

[[noreturn]] void failWith(const char* phrase, const std::exception_ptr& inner) {
  const QString reason = innerText(inner);
  logger().severe(QString::fromLatin1(phrase), reason);
  throw AppException(QString::fromLatin1(phrase) + QStringLiteral(": ") + reason);
}

QCoro::Task<> requireToken(ApiClient& api) {
  auto loading = api.initializeToken();
  if (!co_await loading) {
    logger().warning(QStringLiteral("No valid token available"));
    throw AppException(QStringLiteral("Authentication required"));
  }
}

// The logged text carries details such as the status code; the thrown message leaves them out. A
// 500 on fetch logs "Failed to fetch templates: 500", while the caller gets "Error fetching
// templates: Exception: Failed to fetch templates".
[[noreturn]] void refuse(const QString& logged, const QString& message) {
  logger().warning(logged);
  throw AppException(message);
}

}  // namespace

ApiClient* CustomTemplateService::apiClient_ = nullptr;

void CustomTemplateService::setApiClient(ApiClient* client) { apiClient_ = client; }

// A client that was set is borrowed, not owned, and must outlive its use here. Operations ask
// again after the token wait, so a client swapped during that wait would send a request for which
// another one loaded the token.
ApiClient& CustomTemplateService::api() {
  if (apiClient_) return *apiClient_;
  // The process's keychain, as the app's client: one set of early answers.
  static ApiClient* own = new ApiClient(ApiClient::processKeychain());  // lives until the process ends
  return *own;
}

QCoro::Task<QList<Template>> CustomTemplateService::fetchTemplates() {
  std::exception_ptr failure;
  try {
    auto authorising = requireToken(api());
    co_await authorising;
    auto getting = api().get(QStringLiteral("/templates"));
    const ApiResponse response = co_await getting;
    if (response.statusCode != 200) {
      refuse(QStringLiteral("Failed to fetch templates: %1").arg(response.statusCode), QStringLiteral("Failed to fetch templates"));
    }
    const QJsonObject body = response.data.toObject();
    const QJsonValue data = body.value(QStringLiteral("data"));
    // toObject() gives an empty object for any other kind of value, hence the separate isObject()
    // test. success must be the JSON boolean true; 1 or "true" is refused.
    if (!response.data.isObject() || body.value(QStringLiteral("success")) != QJsonValue(true) || data.isNull() ||
        data.isUndefined()) {
      refuse(QStringLiteral("Invalid response format: ") + textOf(response.data), QStringLiteral("Invalid response format"));
    }
    if (!data.isArray()) throw JsonReadError(QStringLiteral("data"), QStringLiteral("expected a list"));
    QList<Template> templates;
    const QJsonArray list = data.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (!list[i].isObject()) throw JsonReadError(QStringLiteral("data[%1]").arg(i), QStringLiteral("expected an object"));
      // One unreadable entry fails the whole fetch. The error is rethrown with the entry's index,
      // so trouble in the third one is reported under data[2].
      try {
        templates.append(Template::fromJson(list[i].toObject()));
      } catch (const JsonReadError& error) {
        throw error.under(QStringLiteral("data[%1]").arg(i));
      }
    }
    co_return templates;
  } catch (...) {
    failure = std::current_exception();
  }
  failWith("Error fetching templates", failure);
}

QCoro::Task<> CustomTemplateService::saveTemplate(Template tmpl) {
  std::exception_ptr failure;
  try {
    auto authorising = requireToken(api());
    co_await authorising;
    // The id's prefix alone picks the route: "custom_1700000000000" is posted to /templates, while
    // "abc" is put to /templates/abc.
    const bool created = tmpl.id.startsWith(QLatin1String("custom_"));
    auto sending = created ? api().post(QStringLiteral("/templates"), tmpl.toJson())
                           : api().put(QStringLiteral("/templates/") + pathSegment(tmpl.id), tmpl.toJson());
    const ApiResponse response = co_await sending;
    if (response.statusCode != 200 && response.statusCode != 201) {
      refuse(QStringLiteral("Failed to save template: %1").arg(response.statusCode), QStringLiteral("Failed to save template"));
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  failWith("Error saving template", failure);
}

QCoro::Task<> CustomTemplateService::deleteTemplate(QString templateId) {
  std::exception_ptr failure;
  try {
    auto authorising = requireToken(api());
    co_await authorising;
    // The id is encoded before the query is added, so a "?" inside it cannot cut off
    // scope=personal.
    auto deleting = api().deleteResource(QStringLiteral("/templates/") + pathSegment(templateId) + QStringLiteral("?scope=personal"));
    const ApiResponse response = co_await deleting;
    if (response.statusCode != 200 && response.statusCode != 204) {
      refuse(QStringLiteral("Failed to delete template: %1").arg(response.statusCode), QStringLiteral("Failed to delete template"));
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  failWith("Error deleting template", failure);
}

QCoro::Task<QString> CustomTemplateService::generateTitle(QString prompt) {
  std::exception_ptr failure;
  try {
    auto authorising = requireToken(api());
    co_await authorising;
    const QString request =
        QStringLiteral("Generate a concise title (max 15 characters, use complete words, no abbreviations) for this "
                       "template prompt: \"") +
        prompt.trimmed() + QStringLiteral("\". Return only plain text without any formatting, asterisks, or markdown.");
    auto posting = api().post(QStringLiteral("/proxy/ai/completion"),
                              QJsonObject{{QStringLiteral("prompt"), request}, {QStringLiteral("model"), QStringLiteral("fast")}});
    const ApiResponse response = co_await posting;
    if (response.statusCode != 200) {
      refuse(QStringLiteral("Failed to generate title: %1").arg(response.statusCode), QStringLiteral("Failed to generate title"));
    }
    // Runs of stars go wherever they stand, so "**Team Notes**" becomes "Team Notes"; trimming
    // comes last because the removal can leave blanks at the ends. A reply of nothing but stars
    // and blanks gives an empty title, which is no failure here.
    static const QRegularExpression stars(QStringLiteral("\\*+"));
    co_return textOf(response.data).remove(stars).trimmed();
  } catch (...) {
    failure = std::current_exception();
  }
  failWith("Error generating title", failure);
}

}  // namespace app
