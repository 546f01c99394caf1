/*
 * Checks the values held by the light and dark themes, then how the controller applies and
 * switches them. The value tests read the two theme objects directly and need no fixture. The
 * controller tests use the ThemeController singleton and the application palette, both of which
 * outlive a single test, so the palette is put back afterwards. The system appearance is simulated
 * by setting a palette with a light or dark window colour, and advance() steps through the
 * resulting fade.
 */
#include "ViewKitTest.h"

#include "theme.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QGuiApplication>
#include <QPalette>

namespace viewkit {
namespace {

using app::Theme;
using app::ThemeController;

// A default-constructed QColor is invalid, so a role that a theme forgets to fill in is caught
// here.
TEST(ThemeValues, BothThemesGiveEveryColourRole) {
  for (const Theme* theme : {&app::lightTheme(), &app::darkTheme()}) {
// The role list is itself a macro that applies its argument to each role. A role added to that
// list is therefore checked without touching this test, and #role puts its name in the failure
// message.
#define EXPECT_ROLE_SET(role) \
  EXPECT_TRUE(theme->colors.role.isValid()) << #role << " dark=" << theme->isDark();
    APP_THEME_COLOR_ROLES(EXPECT_ROLE_SET)
#undef EXPECT_ROLE_SET
  }
}

TEST(ThemeValues, NamedColoursOfBothThemes) {
  struct Case {
    const char* name;
    // A pointer to member picks the colour, so one table row can be applied to both theme objects.
    QColor Theme::Colors::*role;
    QColor light;
    QColor dark;
  };
  // Alpha is set separately because the hex strings carry only red, green and blue.
  const auto rgba = [](const char* hex, double alpha = 1.0) {
    QColor c(QString::fromLatin1(hex));
    c.setAlphaF(float(alpha));
    return c;
  };
  const std::vector<Case> cases{
      {"accent", &Theme::Colors::primary, rgba("#1D90FF"), rgba("#1D90FF")},
      {"record red", &Theme::Colors::recordRed, rgba("#DC2626"), rgba("#DC2626")},
      {"warning orange", &Theme::Colors::warning, rgba("#FF9500"), rgba("#FF9F0A")},
      {"progress", &Theme::Colors::progressIndicator, rgba("#E5E7EB"), rgba("#E5E7EB")},
      {"selection", &Theme::Colors::selectionBackground, rgba("#1D90FF", 0.2), rgba("#1D90FF", 0.2)},
      {"window", &Theme::Colors::windowBackground, rgba("#FFFFFF"), rgba("#1E1E1E")},
      {"bars", &Theme::Colors::barBackground, rgba("#FFFFFF"), rgba("#1E1E1E")},
      {"icons", &Theme::Colors::icon, rgba("#000000"), rgba("#FFFFFF")},
      {"plain text", &Theme::Colors::text, rgba("#000000"), rgba("#FFFFFF")},
      {"icon button glyph", &Theme::Colors::iconButtonGlyph, rgba("#555555"), rgba("#DDDDDD")},
      {"icon button disabled", &Theme::Colors::iconButtonGlyphDisabled, rgba("#000000", 0.2),
       rgba("#FFFFFF", 0.25)},
      {"avatar background", &Theme::Colors::avatarBackground, rgba("#E0E0E0"), rgba("#424242")},
      {"image placeholder", &Theme::Colors::imagePlaceholderFill, rgba("#EEEEEE"), rgba("#2C2C2E")},
      {"toast card", &Theme::Colors::toastBackground, rgba("#FFFFFF"), rgba("#2C2C2E")},
      {"toast action", &Theme::Colors::toastAction, rgba("#007A63"), rgba("#00A884")},
      {"modal card", &Theme::Colors::modalBackground, rgba("#F5F5F5"), rgba("#282828")},
      {"modal barrier", &Theme::Colors::modalBarrier, rgba("#000000", 0.4), rgba("#000000", 0.4)},
      {"close dot", &Theme::Colors::closeDot, rgba("#D4D4D4"), rgba("#5A5A5A")},
      {"text field", &Theme::Colors::textFieldFill, rgba("#F2F2F7"), rgba("#1C1C1E")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::lightTheme().colors.*c.role, c.light) << c.name;
    EXPECT_EQ(app::darkTheme().colors.*c.role, c.dark) << c.name;
  }
}

TEST(ThemeValues, TextStylesOfTheTypeScale) {
  struct Case {
    const char* name;
    Theme::TextStyle Theme::TextStyles::*style;
    int size;
    QFont::Weight weight;
    QColor light;
    QColor dark;
  };
  // The light theme's secondary text is a translucent grey, while the dark theme's is the opaque
  // #9CA3AF, so the two cannot share one table value.
  QColor secondary(0x3C, 0x3C, 0x43);
  secondary.setAlphaF(0.6f);
  const std::vector<Case> cases{
      {"headline medium", &Theme::TextStyles::headlineMedium, 34, QFont::Bold, Qt::black, Qt::white},
      {"title large", &Theme::TextStyles::titleLarge, 17, QFont::Normal, QColor("#1D90FF"),
       QColor("#1D90FF")},
      {"title medium", &Theme::TextStyles::titleMedium, 15, QFont::DemiBold, Qt::black, Qt::white},
      {"body large", &Theme::TextStyles::bodyLarge, 15, QFont::DemiBold, Qt::black, Qt::white},
      {"body medium", &Theme::TextStyles::bodyMedium, 14, QFont::Normal, secondary, QColor("#9CA3AF")},
      {"body small", &Theme::TextStyles::bodySmall, 15, QFont::Normal, secondary, QColor("#9CA3AF")},
  };
  for (const Case& c : cases) {
    const Theme::TextStyle& light = app::lightTheme().text.*c.style;
    const Theme::TextStyle& dark = app::darkTheme().text.*c.style;
    EXPECT_EQ(light.pixelSize, c.size) << c.name;
    EXPECT_EQ(light.weight, c.weight) << c.name;
    EXPECT_EQ(light.color, c.light) << c.name;
    EXPECT_EQ(dark.color, c.dark) << c.name;
    EXPECT_DOUBLE_EQ(light.letterSpacing, -0.41) << c.name;
    EXPECT_DOUBLE_EQ(light.lineHeight, 1.5) << c.name;
    // value(0) gives an empty string when the list is empty, so a missing family fails the check
    // instead of indexing out of range.
    EXPECT_EQ(light.families.value(0), QStringLiteral("SF Pro")) << c.name;
    // The pixel size must also reach the QFont that the style builds, not just its own field.
    EXPECT_EQ(light.font().pixelSize(), c.size) << c.name;
  }
}

// Restores the application palette after each test, since these tests replace it and it is shared
// by the whole process.
class ThemeControllerTest : public ViewKitTest {
 protected:
  void TearDown() override {
    // Done before the base TearDown. The controller may still be following the system, so this
    // call can trigger another theme change.
    QGuiApplication::setPalette(original_);
    ViewKitTest::TearDown();
  }
  // Copies the current palette and changes just the window colour, which is the part these tests
  // use to stand for a light or dark system.
  static QPalette paletteWithWindow(const QColor& window) {
    QPalette p = QGuiApplication::palette();
    p.setColor(QPalette::Window, window);
    return p;
  }
  // The initialiser runs when the fixture is constructed, before SetUp and the test body, so it
  // captures the palette as it was before the test changed it.
  QPalette original_ = QGuiApplication::palette();
};

TEST_F(ThemeControllerTest, ADisabledStockWidgetsTextIsFainterThanAnEnabledOnesInBothThemes) {
  ThemeController& controller = ThemeController::instance();
  for (auto brightness : {Theme::Brightness::light, Theme::Brightness::dark}) {
    // The palette is read immediately after this call with no advance(), so the change has to take
    // effect without a fade.
    controller.setBrightness(brightness, false);
    const QPalette p = controller.palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      // Faintness is measured by alpha, so the disabled colour must be more transparent; a merely
      // greyer opaque one would fail.
      EXPECT_LT(p.color(QPalette::Disabled, role).alphaF(), p.color(QPalette::Active, role).alphaF()) << int(role);
    }
  }
  // The controller is a singleton, so it is returned to light for whatever runs next.
  controller.setBrightness(Theme::Brightness::light, false);
}

TEST_F(ThemeControllerTest, SystemAppearanceChangeSwapsThemesOver200ms) {
  ThemeController& controller = ThemeController::instance();
  QGuiApplication::setPalette(paletteWithWindow(Qt::white));
  controller.followSystem();
  // Asserted because everything below assumes a start from light; from dark, the next palette
  // would change nothing.
  ASSERT_EQ(controller.brightness(), Theme::Brightness::light);
  int changes = 0;
  // Declared after the counter so that the connection ends before it; the
  // palette restored in TearDown emits changed() again.
  QObject counting;
  QObject::connect(&controller, &ThemeController::changed, &counting, [&] { ++changes; });

  QGuiApplication::setPalette(paletteWithWindow(QColor("#202020")));
  // Views that test the brightness switch as the change begins.
  EXPECT_EQ(controller.brightness(), Theme::Brightness::dark);
  EXPECT_TRUE(controller.theme().isDark());
  EXPECT_TRUE(controller.isChanging());
  // The colours move from where they are.
  EXPECT_EQ(controller.theme().colors.windowBackground, QColor(Qt::white));

  advance(100ms);
  // Red runs from 0xFF (255) in the light window colour to 0x1E (30) in the dark one. Being
  // strictly between them proves a blend is under way, whatever its easing.
  const QColor halfway = controller.theme().colors.windowBackground;
  EXPECT_LT(halfway.red(), 0xFF);
  EXPECT_GT(halfway.red(), 0x1E);
  EXPECT_TRUE(controller.isChanging());

  advance(100ms);
  EXPECT_FALSE(controller.isChanging());
  EXPECT_EQ(controller.theme().colors.windowBackground, QColor("#1E1E1E"));
  EXPECT_EQ(app::IconButton::glyphColor(controller.theme(), true), QColor("#DDDDDD"));
  EXPECT_GE(changes, 5);  // repainted frame by frame, not once

  // The same appearance again changes nothing.
  changes = 0;
  // #101010 is a different palette but still a dark one, so the controller must compare the
  // appearance and not the palette. The 200 ms that follow would expose a fade started by mistake.
  QGuiApplication::setPalette(paletteWithWindow(QColor("#101010")));
  advance(200ms);
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace viewkit
