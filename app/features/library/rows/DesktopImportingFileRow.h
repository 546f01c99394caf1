#pragma once

#include "features/library/rows/ProgressRowFrame.h"
#include "features/upload/ImportData.h"

namespace app {

class ErrorHandlingNetworkImage;

// One link import in progress: a spinning ring over the link's preview, the
// name, the status and the time since it started (worked out when the row
// is built; it has no timer of its own).
class DesktopImportingFileRow : public ProgressRowFrame {
  Q_OBJECT

 public:
  DesktopImportingFileRow(ImportData importData, bool isCompact, QWidget* parent = nullptr);

  const ImportData& importData() const { return import_; }
  QString statusText() const;
  QString elapsedText() const;
  // The preview loading from the link's still image; null without one.
  ErrorHandlingNetworkImage* preview() const { return preview_; }

 private:
  ImportData import_;
  ErrorHandlingNetworkImage* preview_ = nullptr;
};

}  // namespace app
