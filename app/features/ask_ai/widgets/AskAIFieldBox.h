#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace app {

struct Theme;

// The rounded ground under an Ask AI question field and its chips, painted
// rather than styled so the children keep the theme's palette (a style sheet
// on a parent resets its children's text colours). UI thread only.
class AskAIFieldBox : public QWidget {
  Q_OBJECT

 public:
  AskAIFieldBox(std::function<QColor(const Theme&)> color, int radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor(const Theme&)> color_;
  int radius_;
};

}  // namespace app
