#pragma once

#include <QWidget>

namespace app {

// Three small filled dots in a row, each a little stronger than the one
// before: an answer is on its way. UI thread only.
class TypingIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDot = 6;
  static constexpr int kGap = 4;

  explicit TypingIndicator(QWidget* parent = nullptr);
  // The opacity of dot 0, 1 and 2.
  static qreal dotOpacity(int index);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
