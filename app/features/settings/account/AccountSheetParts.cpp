/*
 * Builds what account sheets have in common: the column with its Cancel row and title, and the
 * filled action button. The widgets get the passed sheet or parent as their Qt parent, which
 * deletes them with itself.
 */
#include "features/settings/account/AccountSheetParts.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

// `sheet` must not have a layout yet, as Qt does not replace an existing one.
QVBoxLayout* makeAccountSheetColumn(QWidget* sheet, const QString& title, const char* cancelName,
                                    std::function<void()> onCancel) {
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 12, 24, 24);
  column->setSpacing(12);
  auto* bar = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
  cancel->setObjectName(QLatin1String(cancelName));
  cancel->setFlat(true);
  // Tied to the sheet's lifetime; with an empty `onCancel` a click does nothing.
  QObject::connect(cancel, &QPushButton::clicked, sheet, [onCancel] {
    if (onCancel) onCancel();
  });
  bar->addWidget(cancel);
  bar->addStretch();
  column->addLayout(bar);
  auto* heading = makeSettingsText(title, 20, QFont::Bold,
                                   SettingsStyles::primaryText(ThemeController::current().isDark()), sheet);
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  return column;
}

QPushButton* makeAccountSheetButton(const QString& text, const QColor& fill, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setMinimumHeight(44);
  // The disabled state uses the same colour, 40 percent brighter. name() writes #RRGGBB, so an
  // alpha value in `fill` is dropped.
  button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;"
                                       "font-weight:600;}QPushButton:disabled{background:%2;}")
                            .arg(fill.name(), fill.lighter(140).name()));
  return button;
}

}  // namespace app
