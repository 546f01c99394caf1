#pragma once

#include "features/ask_ai/widgets/AddFilesPicker.h"

#include <QWidget>

namespace app {

// The add-files picker on a wide window: a 480 × 560 card on a dialog route;
// a tap outside closes it. UI thread only.
class AddFilesDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 560;

  AddFilesDialog(AddFilesPicker::Args args, AddFilesPicker::Sources sources, QWidget* parent = nullptr);

  AddFilesPicker* picker() const { return picker_; }
  QSize sizeHint() const override { return QSize(kWidth, kHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AddFilesPicker* picker_;
};

}  // namespace app
