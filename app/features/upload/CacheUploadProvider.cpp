/*
 * Sends locally kept uploads to the service one after another and reports progress in a toast.
 * processUploadsAfterLogin() drives a run: for each entry it checks the file, asks for an upload
 * target, sends and finalises through sendWith(), then drops the entry with removeCachedUpload().
 * Upload callbacks and finished entries feed updateToast(), which works from counters reset at the
 * start of each run. The provider, the view and the toast can each vanish during a wait, so they
 * are tracked with QPointer and tested again afterwards. initialize() has to finish first, since a
 * run over an empty list ends at once.
 */
#include "features/upload/CacheUploadProvider.h"

#include "features/upload/FileArrivals.h"
#include "services/UploadService.h"
#include "utils/Logger.h"
#include "widgets/CustomToast.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"

#include <QFileInfo>

#include <algorithm>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CacheUploadProvider"));
  return instance;
}

// A hidden widget counts as not shown, even though it still exists.
bool stillShown(const QPointer<QWidget>& context) { return context && context->isVisible(); }

QString messageOf(const std::optional<QString>& message) { return message.value_or(QStringLiteral("No message")); }

}  // namespace

CacheUploadProvider::CacheUploadProvider(CacheUploadService& service, UploadService& uploads, FileArrivals& library,
                                         QObject* parent)
    : QObject(parent), service_(service), uploadService_(uploads), library_(library) {}

CacheUploadProvider::~CacheUploadProvider() {
  // The toast is a child of the window, not of this provider, so it would otherwise stay on
  // screen.
  if (toast_) toast_->deleteLater();
}

QCoro::Task<> CacheUploadProvider::initialize() {
  if (loaded_) co_return;
  QPointer<CacheUploadProvider> self(this);
  emit changed();
  auto read = service_.getCachedUploads();
  const QList<CachedUpload> uploads = co_await read;
  // The provider may have been destroyed or disposed during the read; a late answer must not
  // refill the list.
  if (!self || disposed_) co_return;
  uploads_ = uploads;
  loaded_ = true;
  emit changed();
  logger().info(QStringLiteral("Loaded %1 cached uploads").arg(uploads_.size()));
}

QCoro::Task<bool> CacheUploadProvider::removeCachedUpload(CachedUpload upload) {
  QPointer<CacheUploadProvider> self(this);
  emit changed();
  auto remove = service_.removeCachedUpload(upload);
  co_await remove;
  auto reload = service_.getCachedUploads();
  // The list is read again from the service after the removal, so uploads_ follows what is stored.
  const QList<CachedUpload> uploads = co_await reload;
  if (!self) co_return false;
  if (!disposed_) uploads_ = uploads;
  emit changed();
  logger().info(QStringLiteral("Removed cached upload: ") + upload.fileName);
  co_return true;
}

void CacheUploadProvider::dispose() {
  // Set so that reads still under way do not put entries back into the cleared list.
  disposed_ = true;
  uploads_.clear();
}

// Gives "1 file uploaded successfully" for (1, 0) and "3 files uploaded successfully, 2 failed"
// for (3, 2).
QString CacheUploadProvider::summaryText(int successes, int failures) {
  if (successes <= 0) return QString();
  QString text = QStringLiteral("%1 %2 uploaded successfully").arg(successes).arg(successes == 1 ? "file" : "files");
  if (failures > 0) text += QStringLiteral(", %1 failed").arg(failures);
  return text;
}

void CacheUploadProvider::updateToast(std::optional<double> filePercent) {
  // ring_ is a plain pointer, so it is touched only while the tracked toast still exists.
  if (!stillShown(context_) || !toast_) return;
  if (filePercent) filePercent_ = *filePercent;
  if (total_ > 0) {
    // Each file counts as 100 points whatever its size. With 4 files, 1 processed and the current
    // one at 50, this is (100 + 50) / 4 = 37.5, shown as 38%.
    overallPercent_ = std::clamp((processed_ * 100.0 + filePercent_) / total_, 0.0, 100.0);
    logger().fine(QStringLiteral("Overall progress: %1%").arg(overallPercent_, 0, 'f', 2));
  }
  if (ring_) ring_->setPercent(overallPercent_);
  toast_->setMessage(QStringLiteral("Processing Upload %1%").arg(qRound(overallPercent_)));
  if (QWidget* window = toast_->parentWidget()) {
    // Centred again after each message: a 300 wide toast in an 800 wide window sits at x = 250.
    toast_->move((window->width() - toast_->width()) / 2, 12);
  }
}

// Used for the second attempt in "recents". A refused target, or a success without upload
// parameters, gives false and not an exception.
QCoro::Task<bool> CacheUploadProvider::sendTo(const CachedUpload& upload, QString folderId, QString teamId,
                                              QString contentType) {
  auto target = uploadService_.getUploadUrl(upload.fileName, folderId, teamId, contentType);
  const GetUploadUrlResponse answer = co_await target;
  if (!answer.success || answer.uploadParams.isEmpty()) co_return false;
  auto send = sendWith(upload, answer.uploadParams.first(), folderId, teamId);
  co_return co_await send;
}

QCoro::Task<bool> CacheUploadProvider::sendWith(const CachedUpload& upload, UploadParams params, QString folderId,
                                                QString teamId) {
  QPointer<CacheUploadProvider> self(this);
  auto send = uploadService_.uploadFile(
      upload.filePath, params.uploadUrl,
      [self](qint64 sent, qint64 total) {
        // A total of zero or less gives no percentage and would break the division below; 256 of
        // 1024 bytes gives 25.
        if (!self || total <= 0) return;
        const double percent = double(sent) / double(total) * 100.0;
        logger().fine(QStringLiteral("File progress: %1%").arg(percent, 0, 'f', 1));
        self->updateToast(percent);
      },
      upload.fileName);
  co_await send;
  auto finalize = uploadService_.finalizeUpload(teamId, folderId, params.fileId, upload.fileName);
  const FinalizeUploadResponse done = co_await finalize;
  // Sending the bytes is not enough: without a successful finalise the upload counts as failed and
  // its entry is kept.
  if (!done.success) {
    logger().warning(QStringLiteral("Finalize failed for %1: %2").arg(upload.fileName, messageOf(done.message)));
    co_return false;
  }
  logger().info(QStringLiteral("Uploaded cached file, new file id: ") + done.file.id);
  // The file is added to the library only while the view that started the run is shown; the upload
  // counts as a success either way.
  if (self && stillShown(self->context_)) self->library_.addFileDirectly(done.file);
  co_return true;
}

QCoro::Task<> CacheUploadProvider::processUploadsAfterLogin(QWidget* context, QString folderId, QString teamId) {
  if (uploads_.isEmpty()) {
    logger().info(QStringLiteral("No cached uploads to process"));
    co_return;
  }
  // The flag is set before the first wait below, so a second call made during any wait ends here.
  if (processing_) {
    logger().info(QStringLiteral("Cached uploads are already being processed"));
    co_return;
  }
  QPointer<CacheUploadProvider> self(this);
  processing_ = true;
  emit changed();
  logger().info(QStringLiteral("Processing %1 cached uploads for team %2, folder %3")
                    .arg(uploads_.size())
                    .arg(teamId, folderId));
  // Fixed for the whole run, as uploads_ shrinks while entries are removed.
  total_ = int(uploads_.size());
  processed_ = 0;
  filePercent_ = 0;
  overallPercent_ = 0;
  int successes = 0;
  int failures = 0;
  context_ = context;
  try {
    // Without a visible view the run goes on, just without a progress toast.
    if (stillShown(context_)) {
      ring_ = new PercentRing;
      CustomToast::Content content;
      content.message = QStringLiteral("Processing Upload 0%");
      content.leading = ring_;
      QWidget* window = context_->window();
      toast_ = new CustomToast(std::move(content), window);
      toast_->setObjectName(QStringLiteral("cacheUploadProgressToast"));
      toast_->setMaximumCardWidth(window->width());
      toast_->move((window->width() - toast_->width()) / 2, 12);
      toast_->show();
      toast_->raise();
    }

    // A copy, because removeCachedUpload() replaces uploads_ during the loop. It also keeps each
    // entry alive for the coroutines that take it by reference.
    const QList<CachedUpload> entries = uploads_;
    for (const CachedUpload& upload : entries) {
      logger().info(QStringLiteral("Processing cached upload: ") + upload.fileName);
      try {
        const QFileInfo info(upload.filePath);
        if (!info.exists()) {
          logger().warning(QStringLiteral("Cached file no longer exists: ") + upload.filePath);
          // No later run could send a missing file, so its entry is dropped, yet it still counts
          // as a failure in the summary.
          auto remove = removeCachedUpload(upload);
          co_await remove;
          if (!self) co_return;
          ++processed_;
          updateToast();
          ++failures;
          continue;
        }
        logger().fine(QStringLiteral("File size: %1 bytes").arg(info.size()));
        // Unlike a missing file, an empty one keeps its entry.
        if (info.size() == 0) {
          logger().warning(QStringLiteral("Cached file is empty: ") + upload.filePath);
          ++processed_;
          updateToast();
          ++failures;
          continue;
        }
        const QString contentType = CacheUploadService::contentTypeFor(upload.fileName);
        bool uploaded = false;
        std::optional<QString> firstMessage;
        bool toRecents = false;
        // co_await is not allowed inside a catch block, so the handler only notes what happened;
        // the retry or the rethrow follows after it.
        std::exception_ptr failure;
        try {
          auto target = uploadService_.getUploadUrl(upload.fileName, folderId, teamId, contentType);
          const GetUploadUrlResponse answer = co_await target;
          firstMessage = answer.message;
          if (answer.success && !answer.uploadParams.isEmpty()) {
            auto send = sendWith(upload, answer.uploadParams.first(), folderId, teamId);
            uploaded = co_await send;
          } else {
            // Only this refusal earns a second attempt; any other leaves uploaded false and is
            // logged below.
            toRecents = answer.message && answer.message->contains(QLatin1String("Folder not found"));
          }
        } catch (const std::exception& e) {
          // The client raises for a refusal too: a folder the service does not
          // know goes to "recents" once, like an answer that says so.
          toRecents = QString::fromUtf8(e.what()).contains(QLatin1String("Folder not found"));
          if (!toRecents) failure = std::current_exception();
          firstMessage = QString::fromUtf8(e.what());
        }
        // Goes to this entry's own handler further down, so one failed file does not stop the
        // rest.
        if (failure) std::rethrow_exception(failure);
        // If the run already targets "recents", a second attempt would ask for the same folder, so
        // the entry just fails.
        if (toRecents && folderId != QLatin1String("recents")) {
          logger().warning(QStringLiteral("Folder not found, uploading into recents: ") + messageOf(firstMessage));
          auto send = sendTo(upload, QStringLiteral("recents"), teamId, contentType);
          uploaded = co_await send;
        }
        if (!self) co_return;
        if (uploaded) {
          // Removed only after a confirmed upload, so an entry that failed is still there for the
          // next run.
          auto remove = removeCachedUpload(upload);
          co_await remove;
          if (!self) co_return;
          ++successes;
        } else {
          logger().severe(QStringLiteral("Failed to upload %1: %2").arg(upload.fileName, messageOf(firstMessage)));
          ++failures;
        }
        ++processed_;
        updateToast();
      } catch (const std::exception& e) {
        // Checked before any counter is touched, since the exception may arrive after the provider
        // is gone.
        if (!self) co_return;
        logger().severe(QStringLiteral("Error uploading cached file ") + upload.fileName, QString::fromUtf8(e.what()));
        ++processed_;
        updateToast();
        ++failures;
      }
    }

    if (successes > 0) logger().info(QStringLiteral("Uploaded %1 cached files").arg(successes));
    if (toast_) toast_->deleteLater();
    ring_ = nullptr;
    // Any success selects this toast, which also names the failures: 2 sent and 1 failed is shown
    // here. The error toast below is for runs where nothing went up.
    if (successes > 0 && stillShown(context_)) {
      ToastOptions options;
      options.icon = Glyph::checkCircle;
      showToast(context_, summaryText(successes, failures), options);
    } else if (failures > 0 && stillShown(context_)) {
      ToastOptions options;
      options.isError = true;
      showToast(context_, QStringLiteral("Failed to upload files, will retry later"), options);
    }
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Failed to process uploads"), QString::fromUtf8(e.what()));
    if (self && toast_) toast_->deleteLater();
  }
  if (!self) co_return;
  // Reached after an exception as well; otherwise the flag would stay set and every later run
  // would be refused.
  processing_ = false;
  emit changed();
}

}  // namespace app
