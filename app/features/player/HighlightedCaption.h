#pragma once

#include "features/player/CaptionSlice.h"

#include <QWidget>

#include <optional>

namespace app {

// One caption slice with the word at the position marked: white words on a
// dark box at most 600 wide, centred lines, the current word on the theme's
// primary colour. Nothing (zero size) without a slice or with empty text.
// Thread: UI.
class HighlightedCaption : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 600;

  explicit HighlightedCaption(QWidget* parent = nullptr);

  void setCaption(std::optional<CaptionSlice> slice, double positionS);
  const std::optional<CaptionSlice>& slice() const { return slice_; }
  // The index of the marked word, or -1.
  int currentWord() const { return current_; }
  bool isEmpty() const;

  // Size of the box for an available width (its width never above 600).
  QSize boxSizeFor(int availableWidth) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Placed {
    QRectF rect;  // the word's text rect inside the box
    int index;
  };
  QList<Placed> layoutWords(int boxWidth, QSizeF* size) const;

  std::optional<CaptionSlice> slice_;
  double position_ = 0;
  int current_ = -1;
};

}  // namespace app
