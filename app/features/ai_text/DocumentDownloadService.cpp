/*
 * Fetches a PDF over HTTP, checks it in memory and writes it to a folder, then passes the path to
 * a sharer. The download and the share are separate coroutines, and the path returned by the first
 * is what the second takes. While a download waits, an idle timer and a progress handler can both
 * abort it, leaving the reason in a shared local that is read after the wait. Nothing touches the
 * disk until every check on the answer has passed.
 */
#include "features/ai_text/DocumentDownloadService.h"

#include "features/ai_text/FileSharer.h"
#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "utils/PrivateCacheDirectory.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <memory>
#include <stdexcept>

namespace app {
namespace {

Logger& logger() {
  static Logger log(QStringLiteral("DocumentDownloadService"));
  return log;
}

// The awaiting code can resume from within the reply's own signal, where deleting the reply at
// once would destroy an object still in use.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// A PDF ends with its "%%EOF" marker, at most a line end or so after it.
bool isWholePdf(const QByteArray& bytes) {
  // The marker takes 5 of the last 32 bytes, so at most 27 bytes may follow it.
  return bytes.startsWith("%PDF-") && bytes.right(32).contains("%%EOF");
}

// Never returns, so callers use it as a guard and go on as if the condition held. The status is
// passed only for an answer that carried an HTTP refusal.
[[noreturn]] void fail(const QString& message, std::optional<int> status = std::nullopt) {
  logger().severe(QStringLiteral("PDF generation failed"), message);
  throw ApiException(message, status);
}

}  // namespace

DocumentDownloadService::DocumentDownloadService(ApiClient& api, FileSharer& sharer, QString folder)
    : api_(api), sharer_(sharer), folder_(std::move(folder)) {}

QString DocumentDownloadService::statusMessage(int status) {
  if (status == 404) return QStringLiteral("File not found");
  if (status == 400) return QStringLiteral("File has no transcript to generate PDF");
  return QStringLiteral("Generation failed: ") + QString::number(status);
}

// A configured folder is created on demand along with its parents. Failing to get either folder
// raises a std::runtime_error, the same type as a failed write.
QString DocumentDownloadService::folder() const {
  if (!folder_.isEmpty()) {
    if (!QDir().mkpath(folder_)) throw std::runtime_error("cannot make " + folder_.toStdString());
    return folder_;
  }
  QString error;
  const std::optional<QString> folder = privateCacheDirectory(QStringLiteral("documents"), &error);
  if (!folder) throw std::runtime_error(error.toStdString());
  return *folder;
}

// The arguments are taken by value because the coroutine suspends, and references to the caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<QString> DocumentDownloadService::generatePdf(QString fileId, Progress onProgress,
                                                          PdfGenerationOptions options) {
  const auto report = [&onProgress](double percent, const QString& message) {
    if (onProgress) onProgress(percent, message);
  };
  logger().info(QStringLiteral("Starting PDF generation for file ") + fileId);
  report(0, QStringLiteral("Starting PDF generation..."));
  ApiClient& client = api_;
  // Checked before a request is built, since the token is dereferenced for the Authorization
  // header below.
  if (!client.token() || client.token()->isEmpty()) fail(QStringLiteral("No authentication token available"));

  QNetworkRequest request(QUrl(client.httpClient().baseUrl() + QStringLiteral("/files/") + fileId +
                               QStringLiteral("/download-pdf")));
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("Authorization", "Bearer " + client.token()->toUtf8());
  const QByteArray body = QJsonDocument(options.toJson()).toJson(QJsonDocument::Compact);
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(client.httpClient().network().post(request, body));

  // Written by the timer or the progress handler before they abort; empty means that neither ended
  // the download.
  QString cutOff;  // why the download was ended here
  ClockTimer idle;
  QPointer<QNetworkReply> guarded(reply.get());
  // Called once at the start and again on each progress signal, so the 60 s run from the latest
  // sign of data and not from the start. A long download that keeps moving is not cut off.
  const auto armIdle = [&idle, &cutOff, guarded] {
    idle = Clock::current().singleShot(kIdleTimeout, [&cutOff, guarded] {
      if (!guarded) return;
      cutOff = QStringLiteral("no data for %1 s").arg(kIdleTimeout.count());
      guarded->abort();
    });
  };
  armIdle();
  // Dropped whatever way this ends: the reply is deleted later, and its
  // handler reaches into this frame.
  struct Disconnect {
    QMetaObject::Connection connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } progress;
  // The handler captures locals by reference. Its guard is declared after them and so is destroyed
  // first, which ends the connection before any of them goes, also when an exception leaves the
  // function.
  progress.connection = QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [&, guarded](qint64 received, qint64 total) {
                     armIdle();
                     // Both counts are tested: an announced size over the bound stops the download
                     // early, while a size that is unknown (-1) leaves only the received count to
                     // catch it.
                     if (received > kMaxPdfBytes || total > kMaxPdfBytes) {
                       cutOff = QStringLiteral("the answer is larger than %1 bytes").arg(kMaxPdfBytes);
                       if (guarded) guarded->abort();
                       return;
                     }
                     // Only a PDF's own bytes count, and only against a size the
                     // answer announced: at the end Qt reports the received count
                     // as the total of an answer that had none.
                     if (total <= 0 || !guarded || !guarded->header(QNetworkRequest::ContentLengthHeader).isValid() ||
                         guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
                       return;
                     }
                     // With 512 of 2048 bytes received this gives 25.0 and the text "Downloading
                     // PDF... 25%".
                     const double percent = qBound(0.0, double(received) / double(total) * 100.0, 100.0);
                     report(percent, QStringLiteral("Downloading PDF... %1%").arg(int(percent)));
                   });
  // An abort also finishes the reply, so a download that was cut off resumes here like any other.
  if (!reply->isFinished()) {
    auto getCall = reply.get();
    co_await getCall;
  }
  idle.cancel();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The order of these checks decides the message. An abort of our own comes first, or its reason
  // would be lost behind Qt's generic text for a cancelled operation. A missing status means no
  // HTTP answer arrived. The status is tested before the reply's error, because Qt also sets an
  // error for answers such as 404, and the caller would then lose the status code.
  if (!cutOff.isEmpty()) fail(QStringLiteral("PDF generation failed: ") + cutOff);
  if (!status.isValid()) fail(QStringLiteral("PDF generation failed: ") + reply->errorString());
  if (status.toInt() != 200) fail(statusMessage(status.toInt()), status.toInt());
  if (!reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(QLatin1String("application/pdf"))) {
    fail(QStringLiteral("Invalid response format: Expected PDF"));
  }
  const QByteArray bytes = reply->readAll();
  // A body cut after a good start is no PDF: neither the transfer's own
  // word, nor its announced length, nor the file's end marker is trusted alone.
  if (reply->error() != QNetworkReply::NoError) fail(QStringLiteral("PDF generation failed: ") + reply->errorString());
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  // An answer without a Content-Length passes this test and relies on the end marker below.
  if (length.isValid() && length.toLongLong() != bytes.size()) {
    fail(QStringLiteral("PDF generation failed: the download ended after %1 of %2 bytes").arg(bytes.size()).arg(length.toLongLong()));
  }
  if (!isWholePdf(bytes)) fail(QStringLiteral("PDF generation failed: the download ended before the end of the PDF"));

  report(90, QStringLiteral("Saving PDF..."));
  // Written whole or not at all; a file of the same name is replaced.
  const QString path = QDir(folder()).filePath(options.fileName());
  QSaveFile file(path);
  // The steps run left to right and stop at the first failure. Only commit() puts the new content
  // under the final name, so a short write never reaches the target.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    // Copied before cancelWriting(), so the message tells of the step that failed.
    const QString why = file.errorString();
    file.cancelWriting();
    logger().severe(QStringLiteral("PDF generation failed"), why);
    throw std::runtime_error(why.toStdString());
  }
  report(100, QStringLiteral("PDF ready!"));
  logger().info(QStringLiteral("PDF generated successfully, size: %1 bytes").arg(bytes.size()));
  co_return path;
}

QCoro::Task<std::optional<QString>> DocumentDownloadService::shareFile(QString path, std::optional<QRect> anchor,
                                                                      QString subject) {
  std::optional<QString> kept;
  // Whatever std::exception the sharer raises leaves here as an ApiException, so callers handle
  // one type. A cancelled dialog is no exception and comes back as an empty optional.
  try {
    auto sharing = sharer_.share(path, anchor, subject);
    kept = co_await sharing;
  } catch (const std::exception& e) {
    const QString why = QString::fromUtf8(e.what());
    logger().severe(QStringLiteral("Failed to share file"), why);
    throw ApiException(QStringLiteral("Failed to share file: ") + why);
  }
  logger().info(QStringLiteral("File shared successfully: ") + path);
  co_return kept;
}

}  // namespace app
