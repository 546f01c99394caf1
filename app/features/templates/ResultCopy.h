#pragma once

#include "services/FileSystemService.h"
#include "utils/Logger.h"
#include "widgets/ClipboardWriter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// The rich copy of a template result: one clipboard item with the result
// as HTML (the screenshots embedded as images), as plain text, and, with
// screenshots shown, the first screenshot as a PNG. Each marker's frame is
// fetched one after the other (its address from the service, its bytes by
// a plain GET without the app's token); a frame that does not come keeps
// its marker. A copy never raises: on failure the processed Markdown goes
// to the clipboard as plain text. Copies may overlap; the last to finish
// wins. UI thread only.
class ResultCopy {
 public:
  // One frame, and all the frames of one copy together, held in memory at the most.
  static constexpr qint64 kMaxImageBytes = 10LL * 1024 * 1024;
  static constexpr qint64 kMaxEmbeddedBytes = 40LL * 1024 * 1024;
  // A frame download that has not finished by then is given up.
  static constexpr std::chrono::seconds kImageDeadline{20};

  // The open recording's id, read when the frames are fetched.
  using RecordingId = std::function<std::optional<QString>()>;

  ResultCopy(FileSystemService files, RecordingId recordingId);

  // Starts a copy that owns what it needs; the caller need not wait or stay.
  static QCoro::Task<> start(ResultCopy copy, QString processedText, bool screenshotsHidden);

  QCoro::Task<> copyFormattedText(QString processedText, bool screenshotsHidden) const;
  QCoro::Task<QString> embedScreenshotsInMarkdown(QString text) const;
  QCoro::Task<> addFirstScreenshotAsPng(RichClipboardItem& item, QString text) const;
  QCoro::Task<std::optional<QByteArray>> fetchScreenshotImage(QString fileId, qint64 seconds) const;

 private:
  FileSystemService files_;
  RecordingId recordingId_;
  Logger log_{QStringLiteral("TemplateResponseSection")};
};

}  // namespace app
