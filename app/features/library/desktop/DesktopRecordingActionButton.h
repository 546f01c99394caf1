#pragma once

#include "widgets/ColorTransition.h"
#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// One button of the recording actions: glyph, label and, for dictation, a
// hot-key chip that opens the hot-key chooser instead of running the button.
class DesktopRecordingActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  DesktopRecordingActionButton(Glyph icon, const QString& label, std::function<void()> onTap,
                               QWidget* parent = nullptr);

  // Empty: no chip.
  void setHotkey(const QString& hotkey);
  void setOnHotkeyTap(std::function<void()> onHotkeyTap) { onHotkeyTap_ = std::move(onHotkeyTap); }
  void setDisabled(bool disabled);
  // The width that shows the whole label beside its chip: never under the list's 200. A system font
  // wider than the one the list was drawn for, or a long hot-key name, would otherwise cut the label.
  int fullWidth() const;

  bool isDisabled() const { return disabled_; }
  const QString& hotkey() const { return hotkey_; }
  bool showsChip() const;
  bool isHovered() const { return hovered_; }
  QRect chipRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void nextCheckState() override {}

 private:
  void refresh(bool animated);

  Glyph icon_;
  std::function<void()> onTap_;
  std::function<void()> onHotkeyTap_;
  QString hotkey_;
  bool disabled_ = false;
  bool hovered_ = false;
  bool chipHovered_ = false;
  ColorTransition background_;
};

}  // namespace app
