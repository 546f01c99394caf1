/*
 * Turns a settings route into the widget that shows it, for either host. make() picks a built-in
 * screen when the route's holders are present, then looks at the pages other features provide, and
 * last falls back to a placeholder. The screens receive their back action before they exist, so
 * the action shares a pointer that make() fills in at the end. Closing looks up the stack by key
 * and pops that very page.
 */
#include "features/settings/SettingsPages.h"

#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsRoutes.h"
#include "features/settings/account/CustomVocabularyScreen.h"
#include "features/settings/account/DictationHistoryScreen.h"
#include "features/settings/account/ProfileScreen.h"
#include "features/settings/languages/OutputLanguageScreen.h"
#include "features/settings/languages/TranscriptionLanguageScreen.h"
#include "features/settings/teams/TeamSelectScreen.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace app {
namespace {

// Pops the page that holds `page` on the stack of `key`, with `value`.
std::function<void()> popper(SettingsRouteStack::Key key, std::shared_ptr<QPointer<QWidget>> page) {
  // The shared QPointer is empty until make() has stored the page and becomes null again when the
  // page is destroyed; in both states the action does nothing. Naming the page, rather than
  // popping the top, ties the action to its own page.
  return [key, page] {
    if (SettingsRouteStack* stack = SettingsRouteStack::mounted(key); stack && *page) stack->popPage(*page);
  };
}

}  // namespace

// Builds a complete page with its own back action, so a route that cannot be served still gives
// the user a way back.
QWidget* SettingsPages::placeholder(const QString& title, bool wide, std::function<void()> onBack) {
  auto* screen = new QWidget;
  screen->setObjectName(QStringLiteral("settingsPlaceholderPage"));
  QScrollArea* scroll = makeSettingsSubScreen(screen, wide, title, QStringLiteral("settingsPlaceholderBack"),
                                              std::move(onBack));
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  auto* line = makeSettingsText(QStringLiteral("This page is not available yet."), SettingsStyles::lineSize(wide) + 1,
                                QFont::Normal, SettingsStyles::dimmedText(ThemeController::current()), content);
  line->setAlignment(Qt::AlignCenter);
  column->addWidget(line);
  column->addStretch();
  scroll->setWidget(content);
  return screen;
}

// Returns a widget in each case, never null, and without a parent, so the caller has to take
// ownership.
QWidget* SettingsPages::make(const QString& name, const QVariantMap& arguments, const SettingsHostServices& services,
                             bool wide, SettingsRouteStack::Key key) {
  // The page's own pointer, filled in once it exists, for its back action.
  auto self = std::make_shared<QPointer<QWidget>>();
  const std::function<void()> onBack = popper(key, self);
  QWidget* page = nullptr;
  // Each branch tests its holders along with the name, because the screens take them by reference.
  // A known route with a missing holder goes on to the last branch: "/profile" without a settings
  // provider is looked up among the provided pages and then becomes a placeholder.
  if (name == QLatin1String("/meeting-detection") && services.meetings) {
    page = new MeetingDetectionScreen(*services.meetings, wide, onBack);
  } else if (name == QLatin1String("/transcription-language") && services.settings) {
    page = new TranscriptionLanguageScreen(*services.settings, wide, onBack);
  } else if (name == QLatin1String("/output-language") && services.settings) {
    page = new OutputLanguageScreen(*services.settings, wide, onBack);
  } else if (name == QLatin1String("/custom-vocabulary")) {
    page = new CustomVocabularyScreen(services.teams, wide, onBack);
  } else if (name == QLatin1String("/profile") && services.settings) {
    page = new ProfileScreen(*services.settings, services.account, wide, onBack);
  } else if (name == QLatin1String("/dictation-history") && services.settings) {
    page = new DictationHistoryScreen(services.settings->dictationHistoryHolder(), wide, onBack);
  } else if (name == QLatin1String("/teams") && services.teams && services.showTeam) {
    TeamSelectScreen::Hooks hooks;
    // The chosen team travels back as the pop's result, which SettingsListPage::chooseTeam is
    // waiting for. Closing without a team sends an empty QVariant, so the waiter can tell the two
    // apart.
    hooks.close = [key, self](std::optional<TeamInfo> team) {
      SettingsRouteStack* stack = SettingsRouteStack::mounted(key);
      if (stack && *self) stack->popPage(*self, team ? QVariant::fromValue(*team) : QVariant());
    };
    page = new TeamSelectScreen(*services.teams, services.showTeam,
                                arguments.value(QStringLiteral("selectedTeamId")).toString(), wide, std::move(hooks));
  } else {
    for (const SettingsHostServices::Page& provided : services.pages) {
      if (provided.route == name && provided.make) page = provided.make(onBack, wide, nullptr);
    }
  }
  // Reached when no branch or provided page made a widget. A route outside the title table gets an
  // empty title.
  if (!page) page = placeholder(SettingsRoutes::titleFor(name).value_or(QString()), wide, onBack);
  *self = page;
  return page;
}

}  // namespace app
