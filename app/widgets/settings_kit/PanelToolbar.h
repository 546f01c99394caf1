#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace app {

// The bar at the top of a content-panel view: 52 points high, 16 points of
// space at each side, a light grey (dark: near-black) ground and a hairline
// at its bottom, around the caller's row of views.
class PanelToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit PanelToolbar(QWidget* parent = nullptr);

  QHBoxLayout* row() const { return row_; }
  // The usual row: a leading button, the title centred, a space that balances the button.
  QLabel* addTitleRow(QWidget* leading, const QString& title);
  static QColor backgroundColor(bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
};

}  // namespace app
