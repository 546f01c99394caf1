#pragma once

#include "theme.h"

#include <QWidget>

namespace app {

// A rounded ground with a hairline border for the content laid out inside
// it. Fill, border, radius and padding are a Theme::Panel; the colours are
// read from the current theme when it paints.
class RoundedPanel : public QWidget {
 public:
  explicit RoundedPanel(const Theme::Panel& look, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Theme::Panel look_;
};

}  // namespace app
