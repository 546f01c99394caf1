/*
 * Builds the scrolling list of settings groups and keeps its profile and team values current. The
 * constructor adds each group through addGroup, leaving out those whose holder or feature is
 * absent, then connects the holders' change signals to refresh. Rows open their pages by looking
 * up the stack mounted under the host's key at the time of the press. The services are held by
 * reference, so the host's object has to outlive the page's use of it. The version row is added
 * later by setVersion.
 */
#include "features/settings/SettingsListPage.h"

#include "features/meetings/MeetingDetectionSection.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/account/DangerSection.h"
#include "features/settings/account/NotificationsSection.h"
#include "features/settings/account/SupportSection.h"
#include "features/settings/languages/LanguageSection.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "features/team/TeamProvider.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SettingsListPage"));
  return instance;
}

}  // namespace

// Static and tolerant of null, so the text can be checked without a widget. A null provider and a
// provider without a user both give "Unknown Name"; a user with an empty name gives the empty
// name.
QString SettingsListPage::profileValue(const SettingsProvider* settings) {
  if (settings && settings->user()) return settings->user()->name;
  return QStringLiteral("Unknown Name");
}

QString SettingsListPage::teamValue(const TeamProvider* teams) {
  if (teams && teams->selectedTeam()) return teams->selectedTeam()->name;
  return QStringLiteral("Select Team");
}

SettingsListPage::SettingsListPage(const SettingsHostServices& services, Options options, QWidget* parent)
    : QWidget(parent), services_(services), options_(options) {
  setObjectName(QStringLiteral("settingsList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsListScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_);
  auto* content = new QWidget(scroll_);
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(options.sideMargin, 16, options.sideMargin, 24);
  list_->setSpacing(8);
  const bool desktop = options.desktop;
  const bool dark = options.dark;
  const SettingsRouteStack::Key key = options.key;
  // The action captures the key and the route name, not the page or a stack pointer. The stack is
  // looked up at each press, and with none mounted the press does nothing.
  const auto opener = [key](const char* route) {
    const QString name = QString::fromLatin1(route);
    return [key, name] {
      if (SettingsRouteStack* stack = SettingsRouteStack::mounted(key)) stack->open(name);
    };
  };

  {
    auto* card = new SettingsCard(desktop, content);
    card->column()->setContentsMargins(0, 4, 0, 4);
    card->column()->setSpacing(0);
    // The value starts as an empty string; the refresh() at the end of the constructor fills it
    // in, as it does for the team row.
    OptionItem::Spec profile{.title = QStringLiteral("Profile"), .value = QString(), .action = opener("/profile"),
                             .icon = Glyph::person, .dark = dark, .desktop = desktop};
    profileRow_ = new OptionItem(std::move(profile), card);
    profileRow_->setObjectName(QStringLiteral("profileRow"));
    card->column()->addWidget(profileRow_);
    card->column()->addWidget(SettingsStyles::listDivider(dark, desktop, card));
    QPointer<SettingsListPage> self(this);
    OptionItem::Spec team{.title = QStringLiteral("Team"), .value = QString(),
                          .action = [self] {
                            // The task is started and its handle dropped; the flow goes on by
                            // itself while the selection page is open. The QPointer covers a press
                            // that arrives after the list is gone.
                            if (self) auto flow = self->chooseTeam();
                          },
                          .icon = Glyph::team, .dark = dark, .desktop = desktop};
    teamRow_ = new OptionItem(std::move(team), card);
    teamRow_->setObjectName(QStringLiteral("teamRow"));
    card->column()->addWidget(teamRow_);
    addGroup(QStringLiteral("Account"), card, "accountGroup");
  }
  // The language section takes the provider by reference, so the whole group is left out when
  // there is none.
  if (services.settings) {
    addGroup(QStringLiteral("Preferences"), new LanguageSection(*services.settings, services.teams, dark, desktop, content),
             "preferencesGroup");
  }
  // The notification toggles belong to the sheet host only.
  if (services.settings && options.key == SettingsRouteStack::Key::sheet) {
    auto* card = new SettingsCard(desktop, content);
    card->column()->setContentsMargins(0, 0, 0, 0);
    card->column()->addWidget(new NotificationsSection(*services.settings, dark, desktop, card));
    addGroup(QStringLiteral("Notifications"), card, "notificationsGroup");
  }
  // Both conditions are needed: the services must be given, and their flags must say that
  // detection is available. The flags are read once here, so a later change does not add or remove
  // the group.
  if (services.meetings && MeetingDetectionSection::isAvailable(services.meetings->flags)) {
    addGroup(QStringLiteral("Meeting Notifications"),
             new MeetingDetectionSection(services.meetings->flags, desktop, opener("/meeting-detection"), content),
             "meetingGroup");
  }
  {
    auto* card = new SettingsCard(desktop, content);
    card->column()->setContentsMargins(0, 4, 0, 4);
    OptionItem::Spec storage{.title = QStringLiteral("Local Recordings"), .action = opener("/storage"),
                             .icon = Glyph::folder, .dark = dark, .desktop = desktop};
    auto* row = new OptionItem(std::move(storage), card);
    row->setObjectName(QStringLiteral("storageRow"));
    card->column()->addWidget(row);
    addGroup(QStringLiteral("Storage"), card, "storageGroup");
  }
  {
    auto* card = new SettingsCard(desktop, content);
    card->column()->setContentsMargins(0, 4, 0, 4);
    card->column()->setSpacing(0);
    card->column()->addWidget(new SupportSection(services.account.urls, dark, desktop, card));
    // The divider belongs with the danger section; adding it outside this check would leave a line
    // at the bottom of the card when no provider is given.
    if (services.settings) {
      card->column()->addWidget(SettingsStyles::listDivider(dark, desktop, card));
      card->column()->addWidget(new DangerSection(*services.settings, services.teams, services.account, dark, desktop, card));
    }
    addGroup(QStringLiteral("Support & Account"), card, "supportAccountGroup");
  }
  {
    auto* card = new SettingsCard(desktop, content);
    card->column()->setContentsMargins(0, 4, 0, 4);
    // The card is kept because its single row comes later, from setVersion, once a real version is
    // known.
    aboutCard_ = card;
    addGroup(QStringLiteral("About"), card, "aboutGroup");
  }
  // Takes up the spare height so that the groups stay at the top of a viewport taller than the
  // list.
  list_->addStretch();
  scroll_->setWidget(content);

  // Connected after the rows exist, since refresh() uses both row pointers without checking them.
  // Either signal refreshes both rows, and the call below sets their first values.
  if (services.settings) connect(services.settings, &SettingsProvider::changed, this, &SettingsListPage::refresh);
  if (services.teams) connect(services.teams, &TeamProvider::changed, this, &SettingsListPage::refresh);
  refresh();
}

void SettingsListPage::addGroup(const QString& heading, QWidget* card, const char* name) {
  auto* header = makeSettingsSectionHeader(heading, options_.desktop, card->parentWidget());
  header->setContentsMargins(options_.headingInset, 0, options_.headingInset, 0);
  // The layout already puts 8 between neighbours, so only the rest of the section gap is added: a
  // gap of 24 would add 16. The first group gets none, as the top margin is already there. A
  // change to the list's spacing has to be matched here.
  if (!list_->isEmpty()) list_->addSpacing(SettingsStyles::sectionGap(options_.desktop) - 8);
  list_->addWidget(header);
  card->setObjectName(QLatin1String(name));
  list_->addWidget(card);
}

void SettingsListPage::setVersion(const QString& version) {
  // The row is made at the first real version. "Unknown" before that changes nothing, "1.2.0" then
  // adds the row, and a later "Unknown" only changes the value of the row already there, so there
  // is never a second one.
  if (version == QLatin1String("Unknown") || versionRow_) {
    if (versionRow_) versionRow_->setValue(version);
    return;
  }
  OptionItem::Spec spec{.title = QStringLiteral("Version"), .value = version, .icon = Glyph::info,
                        .dark = options_.dark, .chevron = false, .desktop = options_.desktop};
  versionRow_ = new OptionItem(std::move(spec), aboutCard_);
  versionRow_->setObjectName(QStringLiteral("versionRow"));
  // The cast relies on the constructor having stored a SettingsCard in this QWidget pointer;
  // another kind of widget there would make it invalid.
  static_cast<SettingsCard*>(aboutCard_)->column()->addWidget(versionRow_);
}

bool SettingsListPage::showsVersion() const { return versionRow_ != nullptr; }

QString SettingsListPage::shownProfileValue() const { return profileRow_->value().value_or(QString()); }

QString SettingsListPage::shownTeamValue() const { return teamRow_->value().value_or(QString()); }

void SettingsListPage::refresh() {
  profileRow_->setValue(profileValue(services_.settings));
  teamRow_->setValue(teamValue(services_.teams));
}

// Opens the team page and waits until it closes. The members are read before the wait; afterwards
// only locals and the file's logger are used, because the list may be destroyed while the page is
// open.
QCoro::Task<> SettingsListPage::chooseTeam() {
  const SettingsRouteStack::Key key = options_.key;
  const QString selected = services_.teams ? services_.teams->selectedTeamId() : QString();
  QVariant result;
  // A failed push or wait is logged and ends the flow here, because the row's action drops the
  // task and nobody would receive the exception.
  try {
    auto pushing = SettingsRouteStack::pushOn(key, QStringLiteral("/teams"), {{"selectedTeamId", selected}});
    result = co_await pushing;
  } catch (...) {
    logger().warning(QStringLiteral("Error navigating to teams: ") + describeFailure(std::current_exception()));
    co_return;
  }
  // The selection page has already brought the library to the new team's
  // Recents; a second load here would only repeat its requests.
  if (result.canConvert<TeamInfo>()) {
    logger().info(QStringLiteral("Switched to team: ") + result.value<TeamInfo>().name);
  }
}

}  // namespace app
