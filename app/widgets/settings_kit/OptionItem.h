#pragma once

#include "widgets/Glyph.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace app {

// One row of a settings card: an icon, the title, an optional value and a
// forward chevron at its end. The whole row is one click target; without
// an action a click does nothing. Two layouts: the desktop one (40 points,
// grey icon, the title always white or black) and the regular one (44
// points, icon and title in the caller's text colour). The appearance
// follows the theme once it changes.
class OptionItem : public QAbstractButton {
  Q_OBJECT

 public:
  struct Spec {
    QString title;
    std::optional<QString> value;
    std::function<void()> action;
    std::optional<QColor> textColor;  // regular layout only
    Glyph icon = Glyph::settings;
    bool dark = false;
    bool chevron = true;
    bool desktop = true;
    QString subtitle;  // a dimmed second line under the title (the meeting card's)
  };

  explicit OptionItem(Spec spec, QWidget* parent = nullptr);

  const Spec& spec() const { return spec_; }
  QString title() const { return spec_.title; }
  QString subtitle() const { return spec_.subtitle; }
  std::optional<QString> value() const { return spec_.value; }
  void setValue(std::optional<QString> value);
  void setDark(bool dark);

  // What the row draws, decided without a screen.
  static int rowHeight(bool desktop) { return desktop ? 40 : 44; }
  QColor titleColor() const;
  QColor iconColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Spec spec_;
  bool hovered_ = false;
};

}  // namespace app
