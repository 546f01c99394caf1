/*
 * Holds the theme that views draw with and blends it from one brightness to the other.
 * setBrightness() records the start and the goal and drives the animation; onTick() then stores
 * the blend in theme_ and emits changed(). followSystem() feeds setBrightness() from the
 * application palette, once at the call and again when that palette changes.
 */
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QGuiApplication>

namespace app {

ThemeController& ThemeController::instance() {
  // Allocated and not deleted, so it is still there for widgets destroyed late in the program's
  // shutdown.
  static ThemeController* controller = new ThemeController();
  return *controller;
}

ThemeController::ThemeController()
    : from_(lightTheme()), theme_(lightTheme()), animation_(Theme::Motion::themeChangeMs) {
  animation_.setOnTick([this] { onTick(); });
}

void ThemeController::setBrightness(Theme::Brightness brightness, bool animated) {
  // The comparison is with the goal, not the look on screen. Asking again for the same goal lets a
  // running change go on, unless the caller wants no animation, in which case it jumps to the end.
  if (brightness == target_) {
    if (!animated && isChanging()) animation_.setValue(1);
    return;
  }
  target_ = brightness;
  // Starting from the blend now shown lets a change that is turned back halfway continue from
  // there instead of jumping to a full theme first.
  from_ = theme_;
  animation_.setValue(0);
  if (animated) {
    animation_.forward();
  } else {
    animation_.setValue(1);
  }
}

void ThemeController::onTick() {
  theme_ = Theme::blend(from_, themeFor(target_),
                        AnimationController::transform(AnimationController::Curve::linear,
                                                       animation_.value()));
  emit changed();
}

void ThemeController::followSystem() {
  // Without an application object following_ stays false, so a later call can still install the
  // filter.
  if (!following_ && qApp) {
    following_ = true;
    qApp->installEventFilter(this);
  }
  setBrightness(brightnessOf(QGuiApplication::palette()), false);
}

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
    setBrightness(brightnessOf(QGuiApplication::palette()));
  }
  return QObject::eventFilter(watched, event);
}

Theme::Brightness ThemeController::brightnessOf(const QPalette& palette) {
  // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
  return palette.color(QPalette::Window).lightness() < 128 ? Theme::Brightness::dark
                                                           : Theme::Brightness::light;
}

QPalette ThemeController::palette() const {
  const Theme::Colors& c = theme_.colors;
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, c.windowBackground);
    p.setColor(group, QPalette::WindowText, c.text);
    p.setColor(group, QPalette::Base, c.windowBackground);
    p.setColor(group, QPalette::Text, c.text);
    p.setColor(group, QPalette::ButtonText, c.text);
    p.setColor(group, QPalette::PlaceholderText, c.textFieldPlaceholder);
    p.setColor(group, QPalette::Highlight, c.selectionBackground);
    p.setColor(group, QPalette::HighlightedText, c.text);
    p.setColor(group, QPalette::ToolTipBase, c.modalBackground);
    p.setColor(group, QPalette::ToolTipText, c.text);
  }
  // A disabled stock widget reads as disabled: its text at the placeholder's strength.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // This has to come after the loop above, which gives the disabled group the normal text
    // colour.
    p.setColor(QPalette::Disabled, role, c.textFieldPlaceholder);
  }
  return p;
}

}  // namespace app
