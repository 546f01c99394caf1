#pragma once

#include "widgets/ThemeController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Where a test that renders screens for looking at them saves its PNGs
// (VANTREL_GALLERY_DIR); empty: such tests skip.
inline QString galleryDir() { return qEnvironmentVariable("VANTREL_GALLERY_DIR"); }

// Grabs `window` in the light and dark theme at 768 and 1200 points wide, as
// "<name>-<theme>-<width>.png"; `prepare` runs after each change of size.
inline void saveGalleryShots(QWidget& window, const QString& name, int height = 700,
                             const std::function<void()>& prepare = {}) {
  const QString dir = galleryDir();
  QDir().mkpath(dir);
  const auto settle = [] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 250) QApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    // The ground the hosting panel paints.
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, app::ThemeController::current().colors.windowBackground);
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    for (const int width : {768, 1200}) {
      window.resize(width, height);
      window.show();
      settle();
      if (prepare) prepare();
      settle();
      const QString theme = brightness == app::Theme::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
      window.grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, name, theme).arg(width));
    }
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

}  // namespace testsupport
