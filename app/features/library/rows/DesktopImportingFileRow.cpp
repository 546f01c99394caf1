/*
 * Fills the shared progress row frame with the data of one link import. The constructor does it in
 * one go: build() lays out the texts, then the thumbnail, if the frame has one, gets a link glyph,
 * a ring and, for a recognised YouTube link, a preview picture.
 */
#include "features/library/rows/DesktopImportingFileRow.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/ProgressRowText.h"
#include "features/library/rows/ProgressThumbnail.h"
#include "theme.h"
#include "utils/Clock.h"
#include "widgets/ErrorHandlingNetworkImage.h"

namespace app {

DesktopImportingFileRow::DesktopImportingFileRow(ImportData importData, bool isCompact, QWidget* parent)
    : ProgressRowFrame(isCompact, parent), import_(std::move(importData)) {
  setObjectName(QStringLiteral("importingFileRow"));
  // The texts come from import_, as the parameter has already been moved from.
  build(import_.fileName, statusText(), elapsedText());
  ProgressThumbnail* square = thumbnail();
  // Without a square there is nothing to decorate, and preview() stays null.
  if (!square) return;
  // The link glyph lies below: it shows while the preview loads and when it fails.
  square->setGlyph(Glyph::link, LibraryMetrics::Row::mediaGlyph, LibraryMetrics::Row::detailColor);
  // An import reports no fraction done, so both values are left empty.
  square->setProgress(std::nullopt, std::nullopt);
  if (const std::optional<QString> address = ProgressRowText::youTubeThumbnailUrl(import_.url)) {
    preview_ = new ErrorHandlingNetworkImage(*address);
    preview_->setObjectName(QStringLiteral("importPreview"));
    preview_->setFit(ErrorHandlingNetworkImage::Fit::cover);
    preview_->setBoxSize(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnail);
    preview_->setShowDefaultPlaceholder(false);
    square->setPictureLayer(preview_);
  }
}

QString DesktopImportingFileRow::statusText() const { return ProgressRowText::importStatus(import_.status); }

QString DesktopImportingFileRow::elapsedText() const {
  return ProgressRowText::elapsed(import_.createdAt, Clock::current().now());
}

}  // namespace app
