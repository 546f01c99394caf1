#pragma once

#include <QCoroTask>

class QWidget;

namespace app {

// The window-width rules of the layout.
class ResponsiveUtils {
 public:
  static constexpr qreal kSidebarMinWidth = 768;
  static constexpr qreal kDesktopMinWidth = 900;

  // The window of `context` is at least 768 points wide.
  static bool shouldShowSidebarLayout(const QWidget* context);
  static bool shouldShowSidebarLayout(qreal windowWidth) { return windowWidth >= kSidebarMinWidth; }
  // At least 900 points wide.
  static bool isDesktop(const QWidget* context);
  static bool isDesktop(qreal windowWidth) { return windowWidth >= kDesktopMinWidth; }

  // Start-up hook; on the desktop it only records that this is no tablet.
  static QCoro::Task<> initializeIPadDetection();
  static bool isIPad() { return isIPad_; }

 private:
  static qreal windowWidth(const QWidget* context);
  static inline bool isIPad_ = false;
};

}  // namespace app
