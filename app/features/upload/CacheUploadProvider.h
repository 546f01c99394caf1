#pragma once

#include "features/upload/CacheUploadService.h"
#include "features/upload/CacheUploads.h"
#include "services/models/UploadParams.h"

#include <QObject>
#include <QPointer>

namespace app {

class CustomToast;
class FileArrivals;
class UploadService;

// Uploads the files kept before sign-in into the user's team once the
// session is ready, one at a time, with a progress toast and a summary. An
// entry leaves the list when its upload succeeded (its copy is deleted) or
// its file is gone; every other failure keeps it for the next run. A run
// asked for while one is going is refused, so no entry goes up twice.
// UI thread only.
class CacheUploadProvider : public QObject, public CacheUploads {
  Q_OBJECT

 public:
  CacheUploadProvider(CacheUploadService& service, UploadService& uploads, FileArrivals& library,
                      QObject* parent = nullptr);
  ~CacheUploadProvider() override;

  bool hasUploads() const override { return !uploads_.isEmpty(); }
  bool isLoaded() const { return loaded_; }
  bool isProcessing() const { return processing_; }
  const QList<CachedUpload>& uploads() const { return uploads_; }

  QCoro::Task<> initialize() override;
  QCoro::Task<> processUploadsAfterLogin(QWidget* context, QString folderId, QString teamId) override;
  QCoro::Task<bool> removeCachedUpload(CachedUpload upload);
  void dispose();

  // The summary toast's text, or empty when nothing succeeded.
  static QString summaryText(int successes, int failures);

 signals:
  void changed();

 private:
  // Sends one file to a folder: true when the service finalised it.
  // Asks for an upload target in that folder, then sends with it.
  QCoro::Task<bool> sendTo(const CachedUpload& upload, QString folderId, QString teamId, QString contentType);
  QCoro::Task<bool> sendWith(const CachedUpload& upload, UploadParams params, QString folderId, QString teamId);
  void updateToast(std::optional<double> filePercent = std::nullopt);

  CacheUploadService& service_;
  UploadService& uploadService_;
  FileArrivals& library_;
  QList<CachedUpload> uploads_;
  bool loaded_ = false;
  bool processing_ = false;
  bool disposed_ = false;

  // The counters of the running pass.
  int total_ = 0;
  int processed_ = 0;
  double filePercent_ = 0;
  double overallPercent_ = 0;
  QPointer<QWidget> context_;
  QPointer<CustomToast> toast_;
  class PercentRing* ring_ = nullptr;
};

}  // namespace app
