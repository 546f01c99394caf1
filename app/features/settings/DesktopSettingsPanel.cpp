#include "features/settings/DesktopSettingsPanel.h"

#include "features/library/LibraryProvider.h"
#include "features/settings/PanelToolbar.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {


}  // namespace

DesktopSettingsPanel::DesktopSettingsPanel(LibraryProvider& library, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("desktopSettingsPanel"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new PanelToolbar(this);
  auto* closeButton = new IconButton(Glyph::close, QStringLiteral("Close"), [&library] { library.hideSettings(); }, toolbar);
  closeButton->setObjectName(QStringLiteral("settingsCloseButton"));
  QLabel* title = toolbar->addTitleRow(closeButton, QStringLiteral("Settings"));
  title->setObjectName(QStringLiteral("settingsTitle"));
  column->addWidget(toolbar);
  column->addStretch();
  auto apply = [this] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.windowBackground);
    setPalette(p);
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
}

}  // namespace app
