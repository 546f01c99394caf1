#pragma once

#include "features/library/rows/ThumbnailSquare.h"

#include <optional>

namespace app {

class RowProgressRing;

// The thumbnail of an upload or import row: the picture, a dark veil, a
// white ring and, when given, the percentage inside it.
class ProgressThumbnail : public ThumbnailSquare {
  Q_OBJECT

 public:
  explicit ProgressThumbnail(QWidget* parent = nullptr);

  // A picture laid over the glyph and under the veil (a loaded image).
  void setPictureLayer(QWidget* picture);
  void setProgress(std::optional<double> ringValue, std::optional<int> percentage);

  // The largest font whose widest percentage fits inside the ring's hole.
  static QFont badgeFont();

  RowProgressRing* ring() const { return ring_; }
  QString percentageText() const;
  QWidget* pictureLayer() const { return picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> picture_;
  ThumbnailSquare* veil_ = nullptr;
  RowProgressRing* ring_ = nullptr;
};

}  // namespace app
