/*
 * Builds the light and dark looks as plain data and mixes them for an animated change. Each
 * builder first takes the roles both variants share, then sets its own roles, then derives the
 * text styles from two text colours. The results sit in function-local statics, and themeFor hands
 * out references to them. The colour constants they read are initialised at program start, so the
 * first theme call has to come after that. blend works on copies and leaves both source themes
 * untouched.
 */
#include "theme.h"

#include <array>

namespace app {
namespace {

// Gives an opaque colour from "#RRGGBB". A malformed string is not caught when compiling: it
// yields an invalid QColor.
QColor hex(const char* rgb) { return QColor(QString::fromLatin1(rgb)); }

// Replaces the alpha, whatever it was, where Theme::faded multiplies it: an opacity of 0.2 on a
// colour already at 0.5 gives 0.2 here and 0.1 there.
QColor alpha(const QColor& color, qreal opacity) {
  QColor c = color;
  c.setAlphaF(float(opacity));
  return c;
}

const QColor kWhite = hex("#FFFFFF");
const QColor kBlack = hex("#000000");
const QColor kAccent = hex("#1D90FF");
const QColor kRecordRed = hex("#DC2626");
const QColor kSystemBlue = hex("#007AFF");
const QColor kGrey = hex("#9E9E9E");

// Material type scale with the app's letter spacing and line height.
Theme::TextStyle style(int size, QFont::Weight weight, const QColor& color) {
  // The spacing is in pixels and the line height a multiple of the size, so a 14 px style asks for
  // lines of 21 px.
  return {Theme::fontFamilies(), size, weight, color, -0.41, 1.5};
}

// Only the plain and secondary colours differ between the variants; titleLarge and cupertinoAction
// take the accent in both.
Theme::TextStyles textStyles(const QColor& plain, const QColor& secondary) {
  Theme::TextStyles t;
  t.headlineMedium = style(34, QFont::Bold, plain);
  t.titleLarge = style(17, QFont::Normal, kAccent);
  t.titleMedium = style(15, QFont::DemiBold, plain);
  t.bodyLarge = style(15, QFont::DemiBold, plain);
  t.bodyMedium = style(14, QFont::Normal, secondary);
  t.bodySmall = style(15, QFont::Normal, secondary);
  // Built without style(), since zero spacing and zero line height leave the font's own metrics in
  // force.
  t.cupertinoAction = {Theme::fontFamilies(), 17, QFont::Normal, kAccent, 0, 0};
  return t;
}

// Roles whose value does not depend on the brightness.
void sharedColors(Theme::Colors& c) {
  // Both builders call this before their own assignments, so a role set again there would win. A
  // new role belongs either here or in both builders; left out, it stays an invalid QColor.
  c.primary = kAccent;
  c.onPrimary = kWhite;
  c.recordRed = kRecordRed;
  c.progressIndicator = hex("#E5E7EB");
  c.selectionBackground = alpha(kAccent, 0.2);
  c.timestampPill = kAccent;
  c.timestampPillText = kWhite;
  c.recordingResumeDisc = alpha(kAccent, 0.9);
  c.recordingResumeGlyph = kWhite;
  c.recordingNeutralDisc = alpha(kGrey, 0.2);
  c.recordingStopDisc = kRecordRed;
  c.recordingStopGlyph = kWhite;
  c.recordingStopShadow = alpha(kRecordRed, 0.35);
  c.toastErrorGlyph = hex("#F15C6D");
  c.toastSuccessGlyph = hex("#25D366");
  c.modalBarrier = alpha(kBlack, 0.4);
  c.closeDotHover = hex("#FF5F57");
  c.closeDotCross = hex("#4D0000");
  c.modalAction = kSystemBlue;
  c.modalActionLabel = kWhite;
  c.modalDestructive = hex("#FF3B30");
  c.modalCancelLabel = kSystemBlue;
  c.modalCancelLabelDisabled = kGrey;
  c.textFieldError = hex("#F44336");
  c.hintFill = alpha(kAccent, 0.1);
  c.hintBorder = alpha(kAccent, 0.25);
  c.chipTextSelected = kWhite;
  c.chipFillSelected = kAccent;
  c.waveformBar = kGrey;
  c.timerPaused = kAccent;
  // The dictation panel looks the same in both variants.
  c.hudPanel = QColor(30, 30, 30, 242);
  c.hudShadow = alpha(kBlack, 0.3);
  c.hudText = kWhite;
  // The same blue as kSystemBlue: 0x7A is 122.
  c.hudSyncIcon = QColor(0, 122, 255);
  c.hudMark = QColor(255, 68, 68);
}

// Translucent black is used for many roles here, so that they darken whatever ground they are
// painted on; buildDark uses translucent white in the same way.
Theme buildLight() {
  Theme t;
  t.brightness = Theme::Brightness::light;
  Theme::Colors& c = t.colors;
  sharedColors(c);
  c.windowBackground = kWhite;
  c.barBackground = kWhite;
  c.icon = kBlack;
  c.text = kBlack;
  // The shell's colour scheme defaults for a light brightness.
  c.surface = hex("#FFFBFE");
  c.onSurface = hex("#1C1B1F");
  c.error = hex("#B3261E");
  c.warning = hex("#FF9500");
  c.success = hex("#34C759");
  c.iconButtonGlyph = hex("#555555");
  c.iconButtonGlyphDisabled = alpha(kBlack, 0.2);
  c.iconButtonSelected = alpha(kBlack, 0.08);
  c.iconButtonHover = alpha(kBlack, 0.04);
  // This and the next role copy onSurface, so it must be assigned before them.
  c.timestampTextPressed = c.onSurface;
  c.timestampText = alpha(c.onSurface, 0.6);
  c.timestampGlyphPressed = alpha(kBlack, 0.87);
  c.timestampGlyph = alpha(kBlack, 0.4);
  c.recordingNeutralGlyph = kBlack;
  c.avatarBackground = hex("#E0E0E0");
  c.avatarForeground = kBlack;
  c.imagePlaceholderFill = hex("#EEEEEE");
  c.imagePlaceholderGlyph = alpha(kBlack, 0.6);
  c.toastBackground = kWhite;
  c.toastBorder = alpha(kBlack, 0.08);
  c.toastShadow = alpha(kBlack, 0.12);
  c.toastText = alpha(kBlack, 0.87);
  c.toastAction = hex("#007A63");
  c.modalBackground = hex("#F5F5F5");
  c.modalShadow = alpha(kBlack, 0.3);
  c.modalHairline = alpha(kBlack, 0.12);
  c.modalTitle = alpha(kBlack, 0.85);
  c.modalBodyText = alpha(kBlack, 0.8);
  c.closeDot = hex("#D4D4D4");
  c.modalCancelFill = alpha(kBlack, 0.06);
  c.modalCancelFillDisabled = alpha(kBlack, 0.03);
  c.textFieldFill = hex("#F2F2F7");
  c.textFieldText = kBlack;
  c.textFieldPlaceholder = alpha(kBlack, 0.5);
  c.chipFill = alpha(kBlack, 0.05);
  c.chipText = alpha(kBlack, 0.7);
  c.chipAddGlyph = alpha(kBlack, 0.6);
  c.statusNeutralText = alpha(kBlack, 0.6);
  c.statusNeutralGlyph = alpha(kBlack, 0.45);
  c.sheetBackground = kWhite;
  c.sheetText = kBlack;
  c.sheetHint = hex("#8E8E93");
  t.text = textStyles(kBlack, alpha(hex("#3C3C43"), 0.6));
  return t;
}

// Assigns the same set of roles as buildLight, which keeps both ends of a blend valid.
Theme buildDark() {
  Theme t;
  t.brightness = Theme::Brightness::dark;
  Theme::Colors& c = t.colors;
  sharedColors(c);
  c.windowBackground = hex("#1E1E1E");
  c.barBackground = hex("#1E1E1E");
  c.icon = kWhite;
  c.text = kWhite;
  // The shell's colour scheme defaults for a dark brightness.
  c.surface = hex("#1C1B1F");
  c.onSurface = hex("#E6E1E5");
  c.error = hex("#F2B8B5");
  c.warning = hex("#FF9F0A");  // a touch lighter, to keep its weight on dark grounds
  c.success = hex("#34C759");
  c.iconButtonGlyph = hex("#DDDDDD");
  c.iconButtonGlyphDisabled = alpha(kWhite, 0.25);
  c.iconButtonSelected = alpha(kWhite, 0.15);
  c.iconButtonHover = alpha(kWhite, 0.08);
  c.timestampTextPressed = c.onSurface;
  c.timestampText = alpha(c.onSurface, 0.6);
  c.timestampGlyphPressed = kWhite;
  c.timestampGlyph = alpha(kWhite, 0.4);
  c.recordingNeutralGlyph = kWhite;
  c.avatarBackground = hex("#424242");
  c.avatarForeground = kWhite;
  c.imagePlaceholderFill = hex("#2C2C2E");
  c.imagePlaceholderGlyph = alpha(kWhite, 0.6);
  c.toastBackground = hex("#2C2C2E");
  // Fully transparent rather than unset: in a blend from the light theme the border fades evenly,
  // with an alpha of 0.04 halfway from 0.08 to 0.
  c.toastBorder = alpha(kBlack, 0.0);
  c.toastShadow = alpha(kBlack, 0.45);
  c.toastText = kWhite;
  c.toastAction = hex("#00A884");
  c.modalBackground = hex("#282828");
  c.modalShadow = alpha(kBlack, 0.6);
  c.modalHairline = alpha(kWhite, 0.1);
  c.modalTitle = alpha(kWhite, 0.9);
  c.modalBodyText = alpha(kWhite, 0.85);
  c.closeDot = hex("#5A5A5A");
  c.modalCancelFill = alpha(kWhite, 0.1);
  c.modalCancelFillDisabled = alpha(kWhite, 0.05);
  c.textFieldFill = hex("#1C1C1E");
  c.textFieldText = kWhite;
  c.textFieldPlaceholder = alpha(kWhite, 0.5);
  c.chipFill = alpha(kWhite, 0.08);
  c.chipText = alpha(kWhite, 0.75);
  c.chipAddGlyph = alpha(kWhite, 0.65);
  c.statusNeutralText = alpha(kWhite, 0.6);
  c.statusNeutralGlyph = alpha(kWhite, 0.45);
  c.sheetBackground = hex("#242424");
  c.sheetText = kWhite;
  c.sheetHint = hex("#D1D1D6");
  t.text = textStyles(kWhite, hex("#9CA3AF"));
  return t;
}

// The styles whose colour blend() animates. Unlike the colour roles, this list is kept by hand: a
// style missing here would take the target's colour at the first step of a change.
constexpr std::array kTextStyles{
    &Theme::TextStyles::headlineMedium, &Theme::TextStyles::titleLarge,
    &Theme::TextStyles::titleMedium,    &Theme::TextStyles::bodyLarge,
    &Theme::TextStyles::bodyMedium,     &Theme::TextStyles::bodySmall,
    &Theme::TextStyles::cupertinoAction};

}  // namespace

// Carries family, size, weight and spacing only. A QFont has no place for the colour or
// lineHeight, so whoever draws the text has to apply those separately.
QFont Theme::TextStyle::font() const {
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

// Each channel moves in a straight line: from 0.2 to 0.6 at t = 0.25 gives 0.3. t is not clamped,
// so it has to lie between 0 and 1, which blend() ensures for its own calls.
QColor Theme::mix(const QColor& a, const QColor& b, qreal t) {
  const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                          lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

// Keeps the translucency a role already has: alpha 0.4 faded by 0.5 becomes 0.2. An opacity of 1
// leaves the colour as it is.
QColor Theme::faded(const QColor& color, qreal opacity) {
  QColor c = color;
  c.setAlphaF(float(c.alphaF() * opacity));
  return c;
}

Theme Theme::blend(const Theme& from, const Theme& to, qreal t) {
  // At or before the start the colours are exactly those of `from`, but the brightness already has
  // to be the target's, as it is in the steps that follow.
  if (t <= 0) {
    Theme start = from;
    start.brightness = to.brightness;
    return start;
  }
  // Returning the target itself ends the change on its exact values, free of rounding, and also
  // absorbs a t beyond 1.
  if (t >= 1) return to;
  // Starting from the target means that whatever is not mixed below, such as font sizes and
  // families, switches at the first step.
  Theme out = to;
// Expanded once for each entry of APP_THEME_COLOR_ROLES, so a role added to that list is blended
// without a change here.
#define APP_THEME_BLEND_COLOR(role) out.colors.role = Theme::mix(from.colors.role, to.colors.role, t);
  APP_THEME_COLOR_ROLES(APP_THEME_BLEND_COLOR)
#undef APP_THEME_BLEND_COLOR
  for (auto member : kTextStyles) {
    (out.text.*member).color = Theme::mix((from.text.*member).color, (to.text.*member).color, t);
  }
  return out;
}

// The order is the preference: Qt takes the first family it finds installed.
QStringList Theme::fontFamilies() {
  return {QStringLiteral("SF Pro"), QStringLiteral("SF Pro Text"), QStringLiteral("Inter"),
          QStringLiteral("Helvetica Neue"), QStringLiteral("DejaVu Sans")};
}

QStringList Theme::systemTextFamilies() {
  QStringList families{QStringLiteral(".SF Pro Text")};
  families << fontFamilies();
  return families;
}

// Puts the display cut before the whole text list, which itself ends in the app's families: seven
// names in all.
QStringList Theme::systemDisplayFamilies() {
  QStringList families{QStringLiteral(".SF Pro Display")};
  families << systemTextFamilies();
  return families;
}

// Has no letter spacing, unlike the fonts of most text styles, which are set 0.41 px tighter. The
// empty colour is never read by font().
QFont Theme::font(int pixelSize, QFont::Weight weight) {
  return TextStyle{fontFamilies(), pixelSize, weight, {}, 0, 0}.font();
}

QFont Theme::systemTextFont(int pixelSize, QFont::Weight weight) {
  return TextStyle{systemTextFamilies(), pixelSize, weight, {}, 0, 0}.font();
}

// The static is built on the first call, once even if threads race for it, and the reference stays
// valid until the program exits.
const Theme& lightTheme() {
  static const Theme theme = buildLight();
  return theme;
}

const Theme& darkTheme() {
  static const Theme theme = buildDark();
  return theme;
}

// Returns one of the two shared instances, not a copy; any value other than dark gives the light
// theme.
const Theme& themeFor(Theme::Brightness brightness) {
  return brightness == Theme::Brightness::dark ? darkTheme() : lightTheme();
}

}  // namespace app
