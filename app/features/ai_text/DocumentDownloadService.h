#pragma once

#include "features/ai_text/PdfGenerationOptions.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

class ApiClient;
class FileSharer;

// A document rendered as a PDF by the service: posted to the recording's
// PDF route with the client's token, progress reported while it downloads,
// written through a QSaveFile into the app's private documents folder (a
// failure leaves nothing behind), then handed to the user. A new service per
// export. UI thread only.
class DocumentDownloadService {
 public:
  // The answer is held in memory until it is written: a bound on it.
  static constexpr qint64 kMaxPdfBytes = 100LL * 1024 * 1024;
  // No byte for this long ends the download.
  static constexpr std::chrono::seconds kIdleTimeout{60};

  // (percent 0..100, message)
  using Progress = std::function<void(double percent, const QString& message)>;

  // An empty folder: the private documents folder.
  DocumentDownloadService(ApiClient& api, FileSharer& sharer, QString folder = {});

  // The written file's path. Raises an ApiException for the service's
  // refusals and transport failures, a std::runtime_error when the file
  // cannot be written.
  QCoro::Task<QString> generatePdf(QString fileId, Progress onProgress, PdfGenerationOptions options);
  // Where the user kept the file; none when they chose not to. Raises an
  // ApiException "Failed to share file: ...".
  QCoro::Task<std::optional<QString>> shareFile(QString path, std::optional<QRect> anchor, QString subject);

  // The message of a refused export.
  static QString statusMessage(int status);

 private:
  QString folder() const;

  ApiClient& api_;
  FileSharer& sharer_;
  QString folder_;
};

}  // namespace app
