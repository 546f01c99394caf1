#pragma once

#include <QWidget>

namespace app {

// Shown until the real root view and its start-up sequence exist.
class PlaceholderRootView : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderRootView(QWidget* parent = nullptr);
};

}  // namespace app
