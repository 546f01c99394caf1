#include "features/upload/UploadProvider.h"

#include "utils/Logger.h"

#include <algorithm>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("UploadProvider"));
  return instance;
}

}  // namespace

QCoro::Task<bool> UploadProvider::uploadFile(QString localPath, QString teamId, QString folderId, QString fileName) {
  Q_UNUSED(teamId);
  Q_UNUSED(folderId);
  Q_UNUSED(localPath);
  logger().warning(QStringLiteral("⚠️ Upload not available yet: ") + fileName);
  co_return false;
}

QCoro::Task<bool> UploadProvider::importUrl(QString folderId, QString teamId, QString link) {
  Q_UNUSED(folderId);
  Q_UNUSED(teamId);
  logger().warning(QStringLiteral("⚠️ Link import not available yet: ") + link);
  co_return false;
}

void UploadProvider::addFileToUploads(const UploadData& upload) {
  activeUploads_.append(upload);
  emit changed();
}

void UploadProvider::removeFileFromUploads(const QString& fileId) {
  activeUploads_.removeIf([&](const UploadData& upload) { return upload.fileId == fileId; });
  emit changed();
}

void UploadProvider::addImport(const ImportData& import) {
  activeImports_.append(import);
  emit changed();
}

void UploadProvider::updateImportStatus(const QString& fileId, ImportStatus status) {
  const auto it = std::find_if(activeImports_.begin(), activeImports_.end(),
                               [&](const ImportData& import) { return import.fileId == fileId; });
  if (it == activeImports_.end()) return;
  it->status = status;
  logger().info(QStringLiteral("📥 Updated import status: %1 -> %2").arg(fileId, valueName(status)));
  emit changed();
}

void UploadProvider::removeImport(const QString& fileId) {
  activeImports_.removeIf([&](const ImportData& import) { return import.fileId == fileId; });
  logger().info(QStringLiteral("✅ Removed import from active list: ") + fileId);
  emit changed();
}

}  // namespace app
