#pragma once

#include "widgets/AnimationController.h"
#include "widgets/Glyph.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace app {

// A meeting's options over the whole window: a clear layer that a click
// closes (animated), and a 200 point card of three entries whose top-left
// corner is the anchor, moved left when it would pass the window's right
// edge. Choosing an entry removes the menu at once and runs the entry.
class MeetingOptionsMenu : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 200;
  static constexpr int kEdgeRoom = 208;  // the card's width and its margin at the right edge
  static constexpr int kAnimationMs = 200;
  static constexpr int kEntryHeight = 36;

  struct Entry {
    QString key;  // "launch", "copy", "bot"
    QString label;
    Glyph icon;
  };
  struct Actions {
    std::function<void()> open;
    std::function<void()> copy;
    std::function<void()> joinWithBot;
  };

  static const std::vector<Entry>& entries();
  // The card's left edge for an anchor in a window `windowWidth` wide.
  static int leftFor(int anchorX, int windowWidth);

  // Opens over `window`, anchored at `anchor` (window coordinates).
  static MeetingOptionsMenu* open(QWidget* window, QPoint anchor, Actions actions);

  QRect cardRect() const;
  // Runs the entry with this key, as a click on it does.
  void choose(const QString& key);
  // The layer's click: the closing animation, then removal.
  void dismiss();
  qreal progress() const { return animation_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MeetingOptionsMenu(QWidget* window, QPoint anchor, Actions actions);
  int entryAt(QPoint point) const;

  QPoint anchor_;
  Actions actions_;
  AnimationController animation_{kAnimationMs};
  int hovered_ = -1;
  bool closing_ = false;
};

}  // namespace app
