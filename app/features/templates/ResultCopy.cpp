/*
 * Turns processed Markdown into one rich clipboard item. Control runs from start to
 * copyFormattedText, which swaps time markers for embedded frames, converts the result to HTML,
 * derives the plain text from that HTML and last attaches the first frame. Both frame steps go
 * through fetchScreenshotImage, which answers failure with no value instead of an exception, so a
 * lost frame does not stop the copy.
 */
#include "features/templates/ResultCopy.h"

#include "features/ai_text/MarkdownConverter.h"
#include "features/templates/ResultHtmlText.h"
#include "features/templates/TemplateResultText.h"
#include "utils/Clock.h"
#include "widgets/ClipboardUtils.h"

#include <QCoroNetworkReply>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace app {
namespace {

// A PNG ends with its IEND chunk, a JPEG with its end-of-image marker; a
// picture of another kind must at least decode.
bool isWholeImage(const QByteArray& bytes) {
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return bytes.endsWith(QByteArray("IEND\xAE\x42\x60\x82", 8));
  if (bytes.startsWith("\xFF\xD8")) return bytes.endsWith("\xFF\xD9");
  return !QImage::fromData(bytes).isNull();
}

}  // namespace

ResultCopy::ResultCopy(FileSystemService files, RecordingId recordingId)
    : files_(std::move(files)), recordingId_(std::move(recordingId)) {}

// The object is taken by value and so lives in this coroutine's frame. The member coroutine uses
// its fields after each wait and would dangle if a reference to a short-lived object were taken
// here.
QCoro::Task<> ResultCopy::start(ResultCopy copy, QString processedText, bool screenshotsHidden) {
  auto copyFormattedTextCall = copy.copyFormattedText(std::move(processedText), screenshotsHidden);
  co_await copyFormattedTextCall;
}

QCoro::Task<> ResultCopy::copyFormattedText(QString processedText, bool screenshotsHidden) const {
  try {
    QString markdown = processedText;
    if (!screenshotsHidden) {
      auto embedCall = embedScreenshotsInMarkdown(processedText);
      markdown = co_await embedCall;
    }
    RichClipboardItem item;
    item.html = MarkdownConverter::toHtml(markdown);
    // Taken from the HTML, not from the Markdown, so both clipboard forms come from the same
    // converted content.
    item.plainText = ResultHtmlText::processHtmlToRichText(item.html);
    if (!screenshotsHidden) {
      auto addFirstScreenshotAsPngCall = addFirstScreenshotAsPng(item, processedText);
      co_await addFirstScreenshotAsPngCall;
    }
    if (ClipboardUtils::copyRich(item)) {
      log_.info(QStringLiteral("📋 Copied rich text with embedded images to clipboard"));
    } else {
      log_.warning(QStringLiteral("📋 Fallback: the clipboard took no rich item, copied its plain text"));
    }
    co_return;
  } catch (const std::exception& error) {
    log_.severe(QStringLiteral("❌ Error copying to clipboard"), QString::fromUtf8(error.what()));
  }
  // Reached only when something above threw. The text is the one passed in, so its markers are
  // still in place.
  try {
    ClipboardUtils::copyToClipboard(processedText);  // completes at once
    log_.info(QStringLiteral("📋 Fallback: Copied plain text to clipboard"));
  } catch (const std::exception& error) {
    log_.severe(QStringLiteral("❌ Fallback copy also failed"), QString::fromUtf8(error.what()));
  }
}

// Gives back the text unchanged when it has no markers, when no recording is open, or when an
// exception ends the work; replacements already made in out are then dropped.
QCoro::Task<QString> ResultCopy::embedScreenshotsInMarkdown(QString text) const {
  try {
    QList<QRegularExpressionMatch> markers;
    for (auto it = TemplateResultText::markerPattern().globalMatch(text); it.hasNext();) markers.append(it.next());
    if (markers.isEmpty()) co_return text;
    const std::optional<QString> fileId = recordingId_ ? recordingId_() : std::nullopt;
    if (!fileId || fileId->isEmpty()) {
      log_.warning(QStringLiteral("⚠️ No recording open: screenshots are not embedded"));
      co_return text;
    }
    QString out = text;
    qint64 held = 0;
    // Last to first, so that the earlier positions stay valid.
    for (qsizetype i = markers.size() - 1; i >= 0; --i) {
      const qint64 seconds = markers[i].captured(1).toLongLong();
      auto fetchScreenshotImageCall = fetchScreenshotImage(*fileId, seconds);
      const std::optional<QByteArray> png = co_await fetchScreenshotImageCall;
      if (!png) continue;
      // Counts the raw bytes, before Base64 makes them a third longer. Four frames of 10 MiB reach
      // exactly 40 MiB and are kept; one byte more ends the loop. As the work runs backwards, the
      // earliest markers are the ones that stay.
      held += png->size();
      if (held > kMaxEmbeddedBytes) {
        log_.warning(QStringLiteral("⚠️ Screenshots over %1 bytes: the rest stay as markers").arg(kMaxEmbeddedBytes));
        break;
      }
      out.replace(markers[i].capturedStart(), markers[i].capturedLength(),
                  QStringLiteral("![Screenshot at ") + TemplateResultText::formatTimestamp(seconds) +
                      QStringLiteral("](data:image/png;base64,") + QString::fromLatin1(png->toBase64()) + u')');
    }
    log_.info(QStringLiteral("📸 Embedded %1 screenshot(s) in markdown").arg(markers.size()));
    co_return out;
  } catch (const std::exception& error) {
    log_.warning(QStringLiteral("⚠️ Screenshots could not be embedded"), QString::fromUtf8(error.what()));
  }
  co_return text;
}

// The item is a reference, so the caller must keep it alive until this task ends, as
// copyFormattedText does by awaiting it. The frame is fetched on its own, so it can be present
// even when the total limit kept the first marker from being embedded.
QCoro::Task<> ResultCopy::addFirstScreenshotAsPng(RichClipboardItem& item, QString text) const {
  try {
    const QRegularExpressionMatch first = TemplateResultText::markerPattern().match(text);
    if (!first.hasMatch()) co_return;
    const std::optional<QString> fileId = recordingId_ ? recordingId_() : std::nullopt;
    if (!fileId || fileId->isEmpty()) co_return;
    const qint64 seconds = first.captured(1).toLongLong();
    auto fetchScreenshotImageCall = fetchScreenshotImage(*fileId, seconds);
    std::optional<QByteArray> png = co_await fetchScreenshotImageCall;
    if (png) {
      item.png = std::move(*png);
      log_.info(QStringLiteral("📸 Added first screenshot as standalone PNG"));
    }
  } catch (const std::exception& error) {
    log_.warning(QStringLiteral("⚠️ First screenshot not added"), QString::fromUtf8(error.what()));
  }
}

QCoro::Task<std::optional<QByteArray>> ResultCopy::fetchScreenshotImage(QString fileId, qint64 seconds) const {
  try {
    FileSystemService files = files_;
    auto getThumbnailByTimestampCall = files.getThumbnailByTimestamp(fileId, seconds);
    const QString address = co_await getThumbnailByTimestampCall;
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
      throw std::runtime_error("the frame address is not a web address");
    }
    // A plain request: the frame lives on storage that wants none of the app's headers.
    QNetworkAccessManager network;
    // Declared after the manager and so destroyed before it; in the other order the manager would
    // delete its child reply and the unique_ptr would delete it again.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    QPointer<QNetworkReply> guarded(reply.get());
    bool timedOut = false;
    bool tooLarge = false;
    // The flag is set before abort(), which finishes the reply and so ends the wait below; the
    // checks there can then tell a timeout from a network error.
    ClockTimer deadline = Clock::current().singleShot(kImageDeadline, [guarded, &timedOut] {
      if (!guarded) return;
      timedOut = true;
      guarded->abort();
    });
    // Stops the transfer while it runs. Exactly 10485760 bytes still pass, and once the flag is
    // set later progress signals are ignored.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [guarded, &tooLarge](qint64 received, qint64) {
      if (!guarded || received <= kMaxImageBytes || tooLarge) return;
      tooLarge = true;
      guarded->abort();
    });
    if (!reply->isFinished()) {
      auto getCall = reply.get();
      co_await getCall;
    }
    // Both callbacks hold references to locals of this coroutine, so the timer and the signals are
    // cut off before it returns.
    deadline.cancel();
    reply->disconnect();
    // Tested first, because an aborted reply can also lack a status or carry an error, which would
    // hide the real reason.
    if (timedOut) throw std::runtime_error("the frame did not come in time");
    if (tooLarge) throw std::runtime_error("the frame is too large");
    // Without an HTTP answer the attribute is missing and reads as 0, so a failed connection also
    // ends here.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
      log_.warning(QStringLiteral("⚠️ Screenshot image answered %1").arg(status));
      co_return std::nullopt;
    }
    // A frame cut after a good start is no frame: the marker stays instead.
    const QByteArray bytes = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) throw std::runtime_error(reply->errorString().toStdString());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() != bytes.size()) || !isWholeImage(bytes)) {
      throw std::runtime_error("the frame's download ended early");
    }
    co_return bytes;
  } catch (const std::exception& error) {
    log_.severe(QStringLiteral("❌ Error fetching screenshot image"), QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

}  // namespace app
