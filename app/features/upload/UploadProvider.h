#pragma once

#include "features/upload/ImportData.h"

#include <QList>
#include <QObject>

namespace app {

// The state holder of uploads and link imports in progress. For now the
// link imports that the socket's "import" updates move along; the upload
// feature grows it (file uploads, link import, shared files).
class UploadProvider : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // A copy.
  QList<ImportData> activeImports() const { return activeImports_; }

  // Where a link import starts: appends it and notifies.
  void addImport(const ImportData& import);
  // The first import with that file id takes the status; none: nothing happens.
  void updateImportStatus(const QString& fileId, ImportStatus status);
  // Every import with that file id goes; notifies also when none did.
  void removeImport(const QString& fileId);

 signals:
  void changed();

 private:
  QList<ImportData> activeImports_;
};

}  // namespace app
