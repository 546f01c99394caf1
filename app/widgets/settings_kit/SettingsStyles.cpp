/*
 * Derives the colours, fonts and dividers of the settings screens from the themes. Functions that
 * take `dark` pick the light or dark theme through themeOf(); those that take a Theme use the one
 * given. The results are plain values, so callers must ask again after a theme change, while a
 * ListDivider updates itself.
 */
#include "widgets/settings_kit/SettingsStyles.h"

#include <QPainter>
#include <QWidget>

#include "widgets/ThemeController.h"

namespace app {
namespace {

const Theme& themeOf(bool dark) { return dark ? darkTheme() : lightTheme(); }

// One point high; the line drawn at its thickness from the indent on.
class ListDivider : public QWidget {
 public:
  ListDivider(bool dark, qreal thickness, int indent, QWidget* parent)
      : QWidget(parent), dark_(dark), thickness_(thickness), indent_(indent) {
    setFixedHeight(1);
    // Clicks on the line go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
      // The caller's `dark` holds until the first theme change; from then on the current theme
      // decides.
      dark_ = ThemeController::current().isDark();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // In a divider 280 wide with an indent of 14 the line starts at x 14 and is 266 long.
    p.fillRect(QRectF(indent_, 0, width() - indent_, thickness_), SettingsStyles::dividerColor(dark_));
  }

 private:
  bool dark_;
  qreal thickness_;
  int indent_;
};

}  // namespace

SettingsStyles::CardDecoration SettingsStyles::sectionCardDecoration(bool dark, bool desktop) {
  const Theme& theme = themeOf(dark);
  CardDecoration d;
  if (desktop) {
    d.radius = 12;
    d.borderWidth = 1;
    // The desktop fill is mixed first and then faded by half, so what lies behind the card shows
    // through.
    d.fill = Theme::faded(Theme::mix(theme.colors.windowBackground, theme.colors.onSurface, dark ? 0.10 : 0.02), 0.5);
    d.border = theme.colors.modalHairline;
  } else {
    d.radius = 16;
    // Zero makes SettingsCard skip the outline.
    d.borderWidth = 0;
    d.fill = Theme::mix(theme.colors.windowBackground, theme.colors.onSurface, dark ? 0.10 : 0.03);
    d.border = Qt::transparent;
  }
  return d;
}

QWidget* SettingsStyles::listDivider(bool dark, bool desktop, QWidget* parent, int indent) {
  // `indent` counts in the regular layout only; the desktop one is fixed at 14.
  return new ListDivider(dark, desktop ? 1.0 : 0.5, desktop ? 14 : indent, parent);
}

QFont SettingsStyles::optionItemFont(bool desktop) { return Theme::font(desktop ? 14 : 16); }

QColor SettingsStyles::optionItemColor(bool dark, std::optional<QColor> textColor) {
  return textColor ? *textColor : primaryText(dark);
}

QColor SettingsStyles::primaryText(bool dark) { return themeOf(dark).colors.text; }

QColor SettingsStyles::secondaryText(bool dark) { return Theme::faded(themeOf(dark).colors.text, 0.55); }

QColor SettingsStyles::chevronColor(bool dark) { return Theme::faded(themeOf(dark).colors.text, 0.3); }

QColor SettingsStyles::dividerColor(bool dark) { return themeOf(dark).colors.modalHairline; }

QColor SettingsStyles::cardFill(const Theme& theme) {
  // The dark share is 0.08, not the 0.10 of sectionCardDecoration(); the light share equals that
  // of its regular card.
  return Theme::mix(theme.colors.windowBackground, theme.colors.onSurface, theme.isDark() ? 0.08 : 0.03);
}

QColor SettingsStyles::cardBorder(const Theme& theme) { return theme.colors.modalHairline; }

// Uses the same 0.55 as secondaryText(), but on the theme passed in.
QColor SettingsStyles::dimmedText(const Theme& theme) { return Theme::faded(theme.colors.text, 0.55); }

}  // namespace app
