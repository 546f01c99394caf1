#pragma once

#include "theme.h"
#include "widgets/AnimationController.h"

#include <QObject>
#include <QPalette>

namespace app {

// The current theme. It follows the system's appearance once asked to, and
// moves between the light and the dark theme over 200 ms; views read
// ThemeController::current() when they paint and repaint on changed().
class ThemeController : public QObject {
  Q_OBJECT

 public:
  static ThemeController& instance();
  static const Theme& current() { return instance().theme(); }

  // The look to draw now: a blend of both while a change runs.
  const Theme& theme() const { return theme_; }
  // Where the theme is, or is going.
  Theme::Brightness brightness() const { return target_; }
  bool isChanging() const { return animation_.isAnimating(); }

  void setBrightness(Theme::Brightness brightness, bool animated = true);
  // Watches the application palette (the system's appearance) from now on.
  void followSystem();
  bool followsSystem() const { return following_; }

  // The brightness a palette stands for: a dark window colour is the dark appearance.
  static Theme::Brightness brightnessOf(const QPalette& palette);
  // A palette of the current theme for the stock widgets inside our views
  // (line edits, labels, scroll areas).
  QPalette palette() const;

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ThemeController();
  void onTick();

  Theme::Brightness target_ = Theme::Brightness::light;
  Theme from_;
  Theme theme_;
  AnimationController animation_;
  bool following_ = false;
};

}  // namespace app
