#include "features/recording/PendingItemUploadHelper.h"

#include "services/ApiClient.h"
#include "services/AppException.h"
#include "utils/Logger.h"
#include "utils/PathSegment.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("PendingItemUploadHelper"));
  return instance;
}

QJsonObject dataOf(const ApiResponse& response) { return response.data.toObject().value(QStringLiteral("data")).toObject(); }

}  // namespace

PendingItemUploadHelper::PendingItemUploadHelper(ApiClient* client)
    : client_(client ? *client : ApiClient::instance()) {}

QCoro::Task<FinalizeUploadResponse> PendingItemUploadHelper::uploadFile(QString contentType, QString filePath,
                                                                        PendingItem item, Progress onProgress,
                                                                        QString teamId, QString fileName) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Cannot read ") + filePath);
  const qint64 total = file.size();
  const QString scope = pathSegment(teamId) + QLatin1Char('/') + pathSegment(item.folderId);
  const QString base = QStringLiteral("/files/upload/multipart/");

  const QString initPath = base + QStringLiteral("init/") + scope;
  const QJsonObject initBody{{QStringLiteral("contentType"), contentType}, {QStringLiteral("source"), QLatin1String(kSource)}};
  auto init = client_.put(initPath, initBody);
  const ApiResponse initAnswer = co_await init;
  if (initAnswer.statusCode != 200 && initAnswer.statusCode != 201) {
    throw AppException(QStringLiteral("Multipart init failed: ") + QString::number(initAnswer.statusCode));
  }
  const QString fileId = dataOf(initAnswer).value(QStringLiteral("fileId")).toString();
  const QString uploadId = dataOf(initAnswer).value(QStringLiteral("uploadId")).toString();
  const QString session = scope + QLatin1Char('/') + pathSegment(fileId) + QLatin1Char('/') + pathSegment(uploadId);

  QStringList failedParts;
  qint64 sent = 0;
  for (int part = 1; sent < total || (total == 0 && part == 1); ++part) {
    const QByteArray bytes = file.read(kPartSize);
    bool stored = false;
    try {
      const QString urlPath = base + QStringLiteral("url/") + session + QLatin1Char('/') + QString::number(part);
      const QJsonObject urlBody{{QStringLiteral("contentType"), contentType}};
      auto urlCall = client_.put(urlPath, urlBody);
      const ApiResponse urlAnswer = co_await urlCall;
      const QUrl url(dataOf(urlAnswer).value(QStringLiteral("uploadUrl")).toString());
      if (urlAnswer.statusCode == 200 && url.isValid()) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply* reply = network_.put(request, bytes);
        co_await reply;
        stored = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
      }
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("⚠️ Part ") + QString::number(part) + QStringLiteral(" failed"), QString::fromUtf8(e.what()));
    }
    if (!stored) failedParts << QString::number(part);
    sent += bytes.size();
    if (onProgress && total > 0) onProgress(double(sent) / double(total));
    if (bytes.isEmpty()) break;
  }

  if (!failedParts.isEmpty()) {
    try {
      auto abort = client_.deleteResource(base + QStringLiteral("abort/") + session);
      co_await abort;
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("⚠️ Abort failed"), QString::fromUtf8(e.what()));
    }
    throw AppException(QStringLiteral("Failed to upload %1 chunks: %2").arg(failedParts.size()).arg(failedParts.join(QStringLiteral(", "))));
  }

  const QJsonObject fileBody{{QStringLiteral("contentType"), contentType}, {QStringLiteral("name"), fileName},
                             {QStringLiteral("description"), QString()}, {QStringLiteral("notes"), QJsonArray()}};
  auto finalize = client_.put(base + QStringLiteral("finalize/") + session, QJsonObject{{QStringLiteral("file"), fileBody}});
  const ApiResponse answer = co_await finalize;
  const QJsonObject body = answer.data.toObject();
  if (answer.statusCode != 200 && answer.statusCode != 201) {
    throw AppException(QStringLiteral("Finalize failed: ") + QString::number(answer.statusCode));
  }
  const FinalizeUploadResponse response = FinalizeUploadResponse::fromMultipartAnswer(body);
  co_return response;
}

}  // namespace app
