#pragma once

#include "utils/ClockTimer.h"
#include "widgets/Glyph.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace app {

// One action row of the share sheet: a 16-point icon and a label, highlighted
// under the pointer. In place of the icon it can show a spinner (turning
// without a value, or filled to a progress above 0) or the green success icon.
class ShareActionRow : public QWidget {
  Q_OBJECT

 public:
  enum class Mark { icon, spinner, success };

  ShareActionRow(Glyph glyph, QString label, std::function<void()> onTap, QWidget* parent = nullptr);

  void setMark(Mark mark);
  Mark mark() const { return mark_; }
  // 0: no value (the spinner turns); above 0: the arc is filled to it.
  void setProgress(qreal progress);
  qreal progress() const { return progress_; }
  // Taps are ignored while inert.
  void setInert(bool inert) { inert_ = inert; }
  bool isInert() const { return inert_; }
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void turn();

  Glyph glyph_;
  QString label_;
  std::function<void()> onTap_;
  Mark mark_ = Mark::icon;
  qreal progress_ = 0;
  bool inert_ = false;
  bool hovered_ = false;
  int angle_ = 0;
  ClockTimer frame_;
};

}  // namespace app
