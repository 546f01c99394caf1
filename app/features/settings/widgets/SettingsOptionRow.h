#pragma once

#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// One tappable settings row: a glyph, a title, a dimmed subtitle and a
// trailing chevron.
class SettingsOptionRow : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsOptionRow(Glyph icon, const QString& title, const QString& subtitle, bool desktop,
                    std::function<void()> onTap, QWidget* parent = nullptr);

  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Glyph icon_;
  QString title_;
  QString subtitle_;
  bool desktop_;
  bool hovered_ = false;
};

}  // namespace app
