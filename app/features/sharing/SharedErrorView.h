#pragma once

#include "features/sharing/SharedContentRules.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class DesktopModalActionButton;
class IconButton;

// The shared-recording screen's error view: a 56-point header bar with the
// back arrow and "Shared Content", then the message's icon in a round
// badge, its title, its description and a full-width "Try Again". Follows
// a theme switch while shown. UI thread only.
class SharedErrorView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeaderBar = 56;
  static constexpr int kBadge = 80;
  static constexpr int kBadgeIcon = 36;
  static constexpr int kButtonMaxWidth = 480;

  SharedErrorView(std::function<void()> onBack, std::function<void()> onRetry, QWidget* parent = nullptr);
  // Shows the view of one of the six load failures.
  void showMessage(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  SharedContentRules::ErrorView view_{{}, {}, Glyph::errorOutline};
  IconButton* back_;
  QLabel* header_;
  QLabel* badge_;
  QLabel* title_;
  QLabel* description_;
  DesktopModalActionButton* retry_;
};

}  // namespace app
