/*
 * Lays out a settings page on the caller's widget and hands back its scroll area still empty, for
 * the caller to fill, and makes the labels for such pages.
 */
#include "widgets/settings_kit/SettingsSubScreen.h"

#include "widgets/settings_kit/PanelToolbar.h"
#include "theme.h"
#include "widgets/IconButton.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

QScrollArea* makeSettingsSubScreen(QWidget* screen, bool desktop, const QString& title, const QString& backName,
                                   std::function<void()> onBack) {
  // Installs itself as the layout of `screen`, which must not have one yet: Qt keeps the old
  // layout and only warns.
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The desktop's settings panel shows the title and the way back itself.
  if (!desktop) {
    auto* header = new PanelToolbar(screen);
    auto* back = new IconButton(Glyph::chevronLeft, QStringLiteral("Back"), std::move(onBack), header);
    back->setObjectName(backName);
    header->addTitleRow(back, title);
    column->addWidget(header);
  }
  auto* scroll = new QScrollArea(screen);
  scroll->setFrameShape(QFrame::NoFrame);
  // Content follows the viewport's width; with the horizontal bar off, anything wider could not be
  // scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  return scroll;
}

QLabel* makeSettingsText(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::font(size, weight));
  label->setTextFormat(Qt::PlainText);
  // The colour is fixed at this call, so a later theme change does not reach the label.
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

}  // namespace app
