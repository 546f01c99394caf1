#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

// What the runner's content picker chose: a window or a display.
struct ScreenCaptureContent {
  QString type;   // "window", "display", or "" when missing
  QString title;  // a window's title ("Untitled"), else the display's name ("Unknown Display")
  std::optional<QString> appName;
  std::optional<qint64> windowID;
  std::optional<qint64> displayID;

  bool isWindow() const { return type == u"window"; }
  // "App - Title" for a window of a known application, else the title.
  QString displayName() const {
    return isWindow() && appName ? *appName + QStringLiteral(" - ") + title : title;
  }

  // Raises std::invalid_argument for a present value of another type.
  static ScreenCaptureContent fromMap(const QVariantMap& map);
};

}  // namespace app
