#pragma once

#include <QProxyStyle>

namespace app {

// The process's widget style: the platform's own, except the standard icons
// that the app draws with its own glyphs. Qt's standard icons are image
// files read through every image-format plugin in turn; the menu bar's
// overflow button asks for one while it is made, before the first frame.
// Thread: main thread.
class AppStyle : public QProxyStyle {
  Q_OBJECT

 public:
  AppStyle();

  // Makes an AppStyle over the current style the application's style; once.
  static void install();

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace app
