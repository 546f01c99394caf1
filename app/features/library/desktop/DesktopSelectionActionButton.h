#pragma once

#include "widgets/Glyph.h"

#include <QAbstractButton>

namespace app {

// A full-width action of the selection panel: glyph and label centred.
// Without an action it is disabled and faint; a destructive one is red.
class DesktopSelectionActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  DesktopSelectionActionButton(Glyph icon, const QString& label, bool destructive, QWidget* parent = nullptr);

  bool isDestructive() const { return destructive_; }
  // What the button draws for its state.
  struct Colors {
    QColor ink;
    QColor ground;
  };
  static Colors colorsFor(const struct Theme& theme, bool enabled, bool destructive, bool pressed);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  Glyph icon_;
  bool destructive_;
};

}  // namespace app
