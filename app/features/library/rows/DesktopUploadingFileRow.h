#pragma once

#include "features/library/rows/ProgressRowFrame.h"
#include "features/upload/UploadData.h"
#include "widgets/Glyph.h"

#include <optional>

namespace app {

// One upload in progress: a ring over the kind's picture, the name and
// "Uploading... n%"; only the name and a spinner when compact. It only
// displays: the sidebar builds a new one when the upload changes.
class DesktopUploadingFileRow : public ProgressRowFrame {
  Q_OBJECT

 public:
  DesktopUploadingFileRow(UploadData upload, bool isCompact, QWidget* parent = nullptr);

  const UploadData& upload() const { return upload_; }
  QString statusText() const;
  // The kind's glyph, or none when the local image itself is shown.
  std::optional<Glyph> pictureGlyph() const;

 private:
  UploadData upload_;
};

}  // namespace app
