#pragma once

#include <QWidget>

namespace app {

// Child widgets laid out left to right in rows that wrap at the width, with
// a fixed gap between chips and between rows. UI thread only.
class ChipFlow : public QWidget {
  Q_OBJECT

 public:
  explicit ChipFlow(int gap, QWidget* parent = nullptr);

  void addChip(QWidget* chip);
  const QList<QWidget*>& chips() const { return chips_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the chips when `apply`; answers the height either way.
  int arrange(int width, bool apply) const;

  int gap_;
  QList<QWidget*> chips_;
};

}  // namespace app
