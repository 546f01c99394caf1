#include "services/StorageHttpClient.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>

#include <memory>

namespace app {
namespace {

struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Splits a joined header value at the commas between its items (not inside quotes).
QList<QByteArray> splitJoined(const QByteArray& value) {
  QList<QByteArray> items;
  QByteArray current;
  bool quoted = false;
  for (const char c : value) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.append(current.trimmed());
      current.clear();
      continue;
    }
    current.append(c);
  }
  items.append(current.trimmed());
  return items;
}

}  // namespace

QList<QByteArray> StorageHttpClient::Answer::headerValues(const QByteArray& name) const {
  QList<QByteArray> values;
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) values.append(splitJoined(value));
  }
  return values;
}

ApiResponse StorageHttpClient::Answer::toApiResponse() const {
  ApiResponse response;
  response.statusCode = statusCode;
  for (const auto& [key, value] : headers) response.headers.insert(key.toLower(), value);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error == QJsonParseError::NoError && doc.isObject()) {
    response.data = doc.object();
  } else if (!body.isEmpty()) {
    response.data = QString::fromUtf8(body);
  }
  return response;
}

QNetworkRequest StorageHttpClient::makeRequest(const QUrl& url, const QMap<QByteArray, QByteArray>& headers) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(int(std::chrono::milliseconds(kIdleTimeout).count()));
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) request.setRawHeader(it.key(), it.value());
  return request;
}

QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::send(QByteArray verb, QUrl url,
                                                               QMap<QByteArray, QByteArray> headers, QIODevice* body,
                                                               Progress onProgress, int failFrom) {
  QNetworkReply* reply = network_.sendCustomRequest(makeRequest(url, headers), verb, body);
  auto answer = finish(reply, verb, url, std::move(onProgress), failFrom);
  co_return co_await answer;
}

QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::sendForm(QUrl url, QMap<QByteArray, QByteArray> headers,
                                                                   QHttpMultiPart* form, Progress onProgress,
                                                                   int failFrom) {
  QNetworkReply* reply = network_.post(makeRequest(url, headers), form);
  auto answer = finish(reply, "POST", url, std::move(onProgress), failFrom);
  co_return co_await answer;
}

QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::finish(QNetworkReply* raw, QByteArray verb, QUrl url,
                                                                 Progress onProgress, int failFrom) {
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);
  if (onProgress) {
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [onProgress](qint64 sent, qint64 total) {
      if (total > 0) onProgress(sent, total);
    });
  }
  if (!reply->isFinished()) co_await reply.get();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                          reply->error() == QNetworkReply::TimeoutError;
    throw RequestFailure(timedOut ? RequestFailure::Kind::receiveTimeout : RequestFailure::Kind::connectionError, verb,
                         url.adjusted(QUrl::RemoveQuery), reply->errorString());
  }
  Answer answer;
  answer.statusCode = status.toInt();
  answer.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  answer.headers = reply->rawHeaderPairs();
  answer.body = reply->readAll();
  if (answer.statusCode < 200 || answer.statusCode >= failFrom) {
    // The query of a presigned URL is its signature: it stays out of the failure.
    throw RequestFailure(RequestFailure::Kind::badResponse, verb, url.adjusted(QUrl::RemoveQuery),
                         QStringLiteral("HTTP %1").arg(answer.statusCode), answer.toApiResponse());
  }
  co_return answer;
}

}  // namespace app
