/*
 * Draws a themed popup menu through a style of its own. The style sizes each entry, paints the
 * card, and then paints the entries with their hover fill and text lines, reading the theme's
 * colours afresh at each paint. The menu itself keeps only font and palette in step with the theme
 * and asks for a repaint when it changes. Sizing and painting both split the text at line breaks
 * and use the same line spacing, so a change to one needs the other.
 */
#include "widgets/ContextMenu.h"

#include "widgets/ThemeController.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace app {
namespace {

using M = Theme::ContextMenu;

constexpr qreal kValueLineOpacity = 0.6;  // a second line: the entry's value

// Name of the dynamic property that marks an action; it is set when the action is added and read
// back while painting.
constexpr const char* kDestructive = "destructive";

// Draws the entries; the card itself is the menu's palette and frame.
class MenuStyle : public QProxyStyle {
 public:
  // A fixed base style, so whatever is not overridden here does not follow the platform's own
  // style.
  MenuStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_MenuPanelWidth:
        return M::border;
      case PM_MenuHMargin:
      case PM_MenuVMargin:
        return M::padding;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_MenuItem) return base;
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item && item->menuItemType == QStyleOptionMenuItem::Separator) return {base.width(), M::separatorHeight};
    if (!item) return {qMax(M::minWidth, base.width()), M::entryHeight};
    // An entry may hold a second line (a setting's value under its name).
    const QStringList lines = item->text.split(QLatin1Char('\n'));
    int textWidth = 0;
    for (const QString& line : lines) textWidth = qMax(textWidth, item->fontMetrics.horizontalAdvance(line));
    const int textHeight = int(lines.size()) * item->fontMetrics.lineSpacing();
    const int height = qMax(M::entryHeight, textHeight + (M::entryHeight - item->fontMetrics.lineSpacing()));
    return {qMax(M::minWidth, textWidth + 2 * M::entryPaddingX), height};
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Panel and frame are painted alike, so the card looks the same whichever of the two Qt asks
    // for.
    if (element != PE_FrameMenu && element != PE_PanelMenu) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const Theme& theme = ThemeController::current();
    painter->save();
    painter->setPen(QPen(theme.colors.modalHairline, M::border));
    painter->setBrush(theme.colors.modalBackground);
    // The pen is centred on the path, so half a pixel of inset puts a one-pixel line fully inside
    // the rectangle.
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const Theme& theme = ThemeController::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
      const int y = item->rect.center().y();
      painter->setPen(QPen(theme.colors.modalHairline, 1));
      painter->drawLine(item->rect.left() + M::entryPaddingX / 2, y, item->rect.right() - M::entryPaddingX / 2, y);
      painter->restore();
      return;
    }
    const bool enabled = item->state & State_Enabled;
    // A disabled entry can still be the selected one, but it gets no hover fill.
    const bool hovered = enabled && (item->state & State_Selected);
    if (hovered) {
      QColor hover = theme.colors.text;
      hover.setAlphaF(M::hoverOpacity);
      painter->setPen(Qt::NoPen);
      painter->setBrush(hover);
      painter->drawRoundedRect(QRectF(item->rect), M::entryRadius, M::entryRadius);
    }
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // The style option carries no action, so it is found by position in the menu. When the widget
    // is not a QMenu the action is null and the entry takes the normal text colour.
    const QAction* action = menu ? menu->actionAt(item->rect.center()) : nullptr;
    QColor label = ContextMenu::isDestructive(action) ? theme.colors.modalDestructive : theme.colors.text;
    if (!enabled) label.setAlphaF(M::disabledLabelOpacity);
    painter->setFont(item->font);
    const QStringList lines = item->text.split(QLatin1Char('\n'));
    const int lineHeight = item->fontMetrics.lineSpacing();
    QRect line = item->rect.adjusted(M::entryPaddingX, 0, -M::entryPaddingX, 0);
    // Centres the block of lines: with the middle at 20 and two lines of 16, the top is 20 - 32 /
    // 2 = 4.
    line.setTop(item->rect.center().y() - int(lines.size()) * lineHeight / 2);
    line.setHeight(lineHeight);
    for (int i = 0; i < lines.size(); ++i) {
      // Lines after the first are the entry's value: dimmer.
      QColor ink = label;
      // Multiplied, not set, so the value line of a disabled entry is dimmed by both factors.
      if (i > 0) ink.setAlphaF(ink.alphaF() * kValueLineOpacity);
      painter->setPen(ink);
      painter->drawText(line, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, lines.at(i));
      line.translate(0, lineHeight);
    }
    painter->restore();
  }
};

}  // namespace

ContextMenu::ContextMenu(QWidget* parent) : QMenu(parent) {
  auto* style = new MenuStyle;
  // setStyle() does not take ownership; as a child of the menu the style is deleted with it.
  style->setParent(this);
  setStyle(style);
  applyTheme();
  // Passing the menu as context ends the connection when the menu is destroyed, so the lambda
  // cannot run on a dead object.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

ContextMenu::~ContextMenu() = default;

QAction* ContextMenu::addDestructiveAction(const QString& text) {
  QAction* action = addAction(text);
  action->setProperty(kDestructive, true);
  return action;
}

bool ContextMenu::isDestructive(const QAction* action) { return action && action->property(kDestructive).toBool(); }

void ContextMenu::applyTheme() {
  const Theme& theme = ThemeController::current();
  QFont font = this->font();
  font.setPixelSize(M::textSize);
  setFont(font);
  // Starts from the present palette so that the roles not set here keep their colours.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.colors.modalBackground);
  palette.setColor(QPalette::WindowText, theme.colors.text);
  setPalette(palette);
  update();
}

}  // namespace app
