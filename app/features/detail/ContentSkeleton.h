#pragma once

#include <QWidget>

namespace app {

// What a page shows while its content loads: a centred activity indicator.
class ContentSkeleton : public QWidget {
  Q_OBJECT

 public:
  explicit ContentSkeleton(QWidget* parent = nullptr);
};

}  // namespace app
