/*
 * Fills the shared progress row with one upload. The constructor hands the name, status and
 * elapsed time to the frame's build(), then gives the thumbnail, if there is one, a picture and a
 * ring. All of this is computed once, so the row keeps showing the moment it was built.
 */
#include "features/library/rows/DesktopUploadingFileRow.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/ProgressRowText.h"
#include "features/library/rows/ProgressThumbnail.h"
#include "theme.h"
#include "utils/Clock.h"

#include <QFileInfo>
#include <QImage>

namespace app {
namespace {

// A local image the row can show, or a null one.
QImage localImage(const UploadData& upload) {
  // The path is tested before it is dereferenced. A file that exists but cannot be decoded still
  // yields a null image, so callers need only one check.
  if (!upload.isImage() || !upload.localFilePath || !QFileInfo(*upload.localFilePath).isFile()) return {};
  return QImage(*upload.localFilePath);
}

}  // namespace

DesktopUploadingFileRow::DesktopUploadingFileRow(UploadData upload, bool isCompact, QWidget* parent)
    : ProgressRowFrame(isCompact, parent), upload_(std::move(upload)) {
  setObjectName(QStringLiteral("uploadingFileRow"));
  // The label counts from the start of the upload, as the import row does.
  build(upload_.fileName, statusText(), ProgressRowText::elapsed(upload_.createdAt, Clock::current().now()));
  if (ProgressThumbnail* square = thumbnail()) {
    const QImage image = localImage(upload_);
    if (!image.isNull()) {
      square->setImage(image);
    } else {
      square->setGlyph(pictureGlyph(), LibraryMetrics::Row::mediaGlyph, LibraryMetrics::Row::detailColor);
    }
    square->setProgress(ProgressRowText::ringValue(upload_.progress), ProgressRowText::percentage(upload_.progress));
  }
}

QString DesktopUploadingFileRow::statusText() const { return ProgressRowText::uploadStatus(upload_.progress); }

std::optional<Glyph> DesktopUploadingFileRow::pictureGlyph() const {
  if (upload_.isVideo()) return Glyph::video;
  if (upload_.isAudio()) return Glyph::audio;
  // An image whose file is gone or unreadable falls through to the document glyph.
  if (!localImage(upload_).isNull()) return std::nullopt;
  return Glyph::document;
}

}  // namespace app
