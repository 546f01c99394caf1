/*
 * Builds the settings view of the desktop content panel: a page header above a route stack whose
 * root is the settings list. Each push or pop on the stack runs onTopChanged, which works out the
 * title, the header's visibility and the scroll area it follows from the stack alone. Route
 * requests, from the host's followRoute or from callers, go through showRoute, which starts again
 * from the list. The version arrives later from startSettingsHost and is kept so that a list built
 * afterwards can show it too.
 */
#include "features/settings/DesktopSettingsPanel.h"

#include "widgets/settings_kit/PanelToolbar.h"
#include "features/settings/SettingsListPage.h"
#include "features/settings/SettingsPages.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsRouteStack.h"
#include "features/settings/SettingsRoutes.h"
#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/ScrollDetection.h"
#include "widgets/settings_kit/SettingsFade.h"
#include "utils/AppVersion.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

DesktopSettingsPanel::DesktopSettingsPanel(Host host, std::optional<MeetingDetectionScreen::Services> meetings,
                                           QList<Page> pages, Holders holders, QWidget* parent)
    : QWidget(parent),
      host_(std::move(host)),
      services_{holders.settings, holders.teams, host_.showTeam, std::move(meetings), std::move(pages),
                std::move(holders.account)} {
  setObjectName(QStringLiteral("desktopSettingsPanel"));
  setAutoFillBackground(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new GlassHeader(title_, [this] {
    // The press counts only while this panel's stack is the one mounted under the desktop key;
    // with another stack there, or none, it does nothing.
    if (SettingsRouteStack::mounted(SettingsRouteStack::Key::desktop) == stack_) stack_->pop();
  }, false, this);
  header_->hide();
  column->addWidget(header_);

  const auto root = [this]() -> QWidget* {
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto* toolbar = new PanelToolbar(page);
    auto* close = new IconButton(Glyph::close, QStringLiteral("Close"), [this] {
      if (host_.close) host_.close();
    }, toolbar);
    close->setObjectName(QStringLiteral("settingsCloseButton"));
    toolbar->addTitleRow(close, QStringLiteral("Settings"))->setObjectName(QStringLiteral("settingsTitle"));
    pageColumn->addWidget(toolbar);
    SettingsListPage::Options options;
    options.key = SettingsRouteStack::Key::desktop;
    options.desktop = true;
    options.dark = ThemeController::current().isDark();
    auto* list = new SettingsListPage(services_, options, page);
    // Hands over what is known so far: "Unknown" adds no version row, while a list built after the
    // version was read shows it at once.
    list->setVersion(version_);
    // The first list is kept until it is destroyed; after that the QPointer is null and the next
    // one built takes its place.
    if (!list_) list_ = list;
    pageColumn->addWidget(list, 1);
    return page;
  };
  const auto routes = [this](const QString& name, const QVariantMap& arguments) {
    return SettingsPages::make(name, arguments, services_, true, SettingsRouteStack::Key::desktop);
  };
  stack_ = new SettingsRouteStack(SettingsRouteStack::Key::desktop, root, routes, this);
  column->addWidget(stack_, 1);
  fade_ = new SettingsFade(stack_);
  pageScroll_ = new ScrollDetection(this);
  connect(pageScroll_, &ScrollDetection::scrolledChanged, header_, &GlassHeader::setScrolled);
  connect(stack_, &SettingsRouteStack::pushed, this, &DesktopSettingsPanel::onTopChanged);
  connect(stack_, &SettingsRouteStack::popped, this, &DesktopSettingsPanel::onTopChanged);

  startSettingsHost(this, services_.settings, [this](const QString& version) {
    version_ = version;
    if (list_) list_->setVersion(version);
  });

  // A page asked for with the settings (the runner's panels ask for the
  // meeting page) opens; other changes of the host leave the page.
  if (host_.followRoute) {
    requested_ = host_.followRoute(this, [this](const QString& asked) {
      // A host change that repeats the last request must not move the user. After
      // "/meeting-detection" and a step back to the list, the same request again is ignored; it
      // opens once more only after a different one came between.
      if (asked == requested_) return;
      requested_ = asked;
      showRoute(asked);
    });
  }
  // Without followRoute the request is still empty, so this only returns the stack to its list.
  showRoute(requested_);
}

DesktopSettingsPanel::~DesktopSettingsPanel() = default;

SettingsListPage* DesktopSettingsPanel::listPage() const { return list_; }

bool DesktopSettingsPanel::isHeaderScrolled() const { return header_->isScrolled(); }

void DesktopSettingsPanel::showRoute(const QString& route) {
  // Popping first puts the asked page directly above the list, so one step back returns there
  // whatever was open before.
  stack_->popToRoot();
  if (route.isEmpty() || route == QLatin1String(SettingsRoutes::kRoot)) return;
  stack_->open(route);
}

QString DesktopSettingsPanel::currentRoute() const {
  const QString top = stack_->topRoute();
  return top == QLatin1String(SettingsRoutes::kRoot) ? QString() : top;
}

void DesktopSettingsPanel::onTopChanged() {
  const std::optional<QString> title = SettingsRoutes::titleFor(stack_->topRoute());
  // A page whose route has no title in the table gets no header, and the title falls back to
  // "Settings" as on the list.
  subPage_ = stack_->depth() > 1 && title.has_value();
  title_ = subPage_ ? *title : QStringLiteral("Settings");
  header_->setTitle(title_);
  header_->setVisible(subPage_);
  // The header takes its tint once the open page's list has scrolled.
  QWidget* top = subPage_ ? stack_->topPage() : nullptr;
  pageScroll_->attach(top ? top->findChild<QAbstractScrollArea*>() : nullptr);
}

}  // namespace app
