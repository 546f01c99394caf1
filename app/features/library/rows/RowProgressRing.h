#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace app {

class ProgressRing;

// A ring filled to a fraction over a faint track, or, without a fraction,
// the app's spinning ring.
class RowProgressRing : public QWidget {
  Q_OBJECT

 public:
  RowProgressRing(int diameter, qreal stroke, QColor color, QWidget* parent = nullptr);

  void setValue(std::optional<double> value);
  std::optional<double> value() const { return value_; }
  bool isSpinning() const { return !value_.has_value(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
  qreal stroke_;
  QColor color_;
  std::optional<double> value_;
  ProgressRing* spinner_ = nullptr;
};

}  // namespace app
