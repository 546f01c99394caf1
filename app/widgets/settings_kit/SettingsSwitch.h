#pragma once

#include <QAbstractButton>

namespace app {

// The on/off switch of a settings row: a track with a sliding knob. A
// disabled switch is drawn faded and ignores clicks.
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
