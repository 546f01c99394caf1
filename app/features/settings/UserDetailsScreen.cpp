#include "features/settings/UserDetailsScreen.h"

#include "features/session/AppState.h"
#include "features/settings/PanelToolbar.h"
#include "features/settings/SettingsProvider.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

QString UserDetailsScreen::userName(const SettingsProvider* settings) {
  if (settings && settings->user()) return settings->user()->name;
  return QStringLiteral("Unknown");
}

UserDetailsScreen::UserDetailsScreen(const SettingsProvider* settings, const AppState* appState,
                                     std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("userDetailsScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new PanelToolbar(this);
  auto* back = new IconButton(Glyph::chevronLeft, QStringLiteral("Back"), std::move(onBack), toolbar);
  back->setObjectName(QStringLiteral("userDetailsBackButton"));
  toolbar->addTitleRow(back, QStringLiteral("Settings"));
  column->addWidget(toolbar);
  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("userDetailsName"));
  name_->setAlignment(Qt::AlignCenter);
  column->addWidget(name_, 1);
  if (settings) connect(settings, &SettingsProvider::changed, this, &UserDetailsScreen::refresh);
  if (appState) connect(appState, &AppState::changed, this, &UserDetailsScreen::refresh);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &UserDetailsScreen::refresh);
  refresh();
}

QString UserDetailsScreen::shownName() const { return name_->text(); }

void UserDetailsScreen::refresh() {
  const auto& theme = ThemeController::current();
  QPalette p = ThemeController::instance().palette();
  p.setColor(QPalette::Window, theme.colors.windowBackground);
  setPalette(p);
  name_->setFont(theme.text.titleMedium.font());
  QPalette text = name_->palette();
  text.setColor(QPalette::WindowText, theme.colors.text);
  name_->setPalette(text);
  name_->setText(userName(settings_));
}

}  // namespace app
