#pragma once

#include <QAbstractButton>

#include <functional>

namespace app {

// The secondary "Cancel" button of a DesktopModal. Without an action of its
// own it closes the dialog with no value. Disabled (setEnabled(false)) it
// is drawn fainter and ignores taps.
class DesktopModalCancelButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DesktopModalCancelButton(std::function<void()> onPressed = {}, QWidget* parent = nullptr);

  QColor fillColor() const;
  QColor labelColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::function<void()> onPressed_;
};

}  // namespace app
