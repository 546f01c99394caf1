#pragma once

#include "features/detail/VerticalDragTracker.h"
#include "widgets/AnimationController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace app {

// The area under the player that holds the detail view's pages: from a top
// position down to the bottom of its parent, on the page ground. It moves
// to a new top over 300 ms only when the collapsed, audio or full-screen
// flag changed; other changes (a new video height) move it at once. Vertical
// drags anywhere inside are reported to the owner, while the content keeps
// its own gestures.
class ContentAreaWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kCollapsedBand = 72;
  static constexpr int kMoveMs = 300;

  struct Props {
    std::function<void(qreal dy)> onDragUpdate;
    std::function<void()> onDragEnd;
    std::function<void()> onDragCancel;
    bool audioRecording = false;
    bool desktopLayout = false;
    qreal topInset = 0;
    qreal videoHeight = 0;
    bool playerCollapsed = false;
    bool playerFullScreen = false;
  };

  // The top while collapsed or audio: inset + 72; otherwise the video's
  // height, plus the inset outside the desktop layout.
  static qreal topFor(const Props& props);

  explicit ContentAreaWidget(QWidget* parent = nullptr);
  ~ContentAreaWidget() override;

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  void setProps(Props props);
  qreal shownTop() const { return top_; }
  bool isMoving() const { return move_.isAnimating(); }
  // Lays the area out in its parent (the owner calls it on resize too).
  void relayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Props props_;
  bool hasProps_ = false;
  QPointer<QWidget> content_;
  qreal top_ = 0;
  qreal fromTop_ = 0;
  qreal targetTop_ = 0;
  AnimationController move_;
  VerticalDragTracker drag_;
};

}  // namespace app
