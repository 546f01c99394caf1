#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class IconButton;

// The header bar of a settings sub-screen: 56 points with the title centred
// and, given a back action, a back chevron at its left edge; a 0.5-point
// separator under it. While the content under it has scrolled the bar takes
// a 5 % tint and the separator shows; the change runs over 300 ms on the app
// clock. There is no blur behind the bar (a tint stands for the glass).
class GlassHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBarHeight = 56;
  static constexpr int kFadeMs = 300;

  GlassHeader(const QString& title, std::function<void()> onBack = {}, bool topInset = false,
              QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  void setScrolled(bool scrolled);
  bool isScrolled() const { return scrolled_; }
  bool hasBackButton() const { return back_ != nullptr; }
  // 0 while not scrolled, 1 when scrolled; between during the fade.
  qreal glass() const { return glass_.value(); }
  // The tint and separator colours at the current glass value.
  QColor tintColor() const;
  QColor separatorColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  QLabel* title_;
  IconButton* back_ = nullptr;
  bool scrolled_ = false;
  AnimationController glass_{kFadeMs};
};

}  // namespace app
