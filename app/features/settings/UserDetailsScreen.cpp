/*
 * Builds a page around a route stack that is given two callbacks: one makes the root page with its
 * header and settings list, the other turns a route name into a settings page. Both read the
 * stored services or layout flag from the screen, so these are set before the stack is created.
 * The app version comes in through a callback of its own and is both kept and passed on, so it
 * reaches the list whichever of the two is there first.
 */
#include "features/settings/UserDetailsScreen.h"

#include "widgets/settings_kit/PanelToolbar.h"
#include "features/settings/SettingsListPage.h"
#include "features/settings/SettingsPages.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsRouteStack.h"
#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/ScrollDetection.h"
#include "widgets/settings_kit/SettingsFade.h"
#include "utils/AppVersion.h"
#include "widgets/IconButton.h"
#include "widgets/ResponsiveUtils.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

// A null provider gives "Unknown" just as a missing user does.
QString UserDetailsScreen::userName(const SettingsProvider* settings) {
  if (settings && settings->user()) return settings->user()->name;
  return QStringLiteral("Unknown");
}

UserDetailsScreen::UserDetailsScreen(SettingsHostServices services, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("userDetailsScreen"));
  setAutoFillBackground(true);
  // Measured on the parent, as this widget has not been laid out yet; without a parent the flag
  // starts as false.
  desktop_ = parent ? ResponsiveUtils::shouldShowSidebarLayout(parent) : false;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const auto root = [this, onBack]() -> QWidget* {
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    // The 44-point "Settings" header; the page's way back when it has one.
    auto* header = new GlassHeader(QStringLiteral("Settings"), onBack, false, page);
    header->setFixedHeight(44 + 1);
    // The button is found by the header's own object name and then renamed; the check covers a
    // header without a back button.
    if (auto* back = header->findChild<IconButton*>(QStringLiteral("glassHeaderBack"))) {
      back->setObjectName(QStringLiteral("userDetailsBackButton"));
    }
    pageColumn->addWidget(header);
    SettingsListPage::Options options;
    options.key = SettingsRouteStack::Key::sheet;
    options.desktop = desktop_;
    options.dark = ThemeController::current().isDark();
    options.sideMargin = 20;
    options.headingInset = 16;
    auto* list = new SettingsListPage(services_, options, page);
    // A list built after the version has arrived gets it here; an earlier one shows the initial
    // "Unknown" until the callback below runs.
    list->setVersion(version_);
    list_ = list;
    auto* scroll = new ScrollDetection(list);
    scroll->attach(list->scrollArea());
    // The header is the context object, so the connection ends with it and the lambda never
    // reaches a deleted header.
    connect(scroll, &ScrollDetection::scrolledChanged, header, [this, header](bool scrolled) {
      scrolled_ = scrolled;
      header->setScrolled(scrolled);
    });
    pageColumn->addWidget(list, 1);
    return page;
  };
  // Nothing stands above the sheet's navigator: its pages always bring
  // their own header and way back, whatever the width.
  const auto routes = [this](const QString& name, const QVariantMap& arguments) {
    return SettingsPages::make(name, arguments, services_, false, SettingsRouteStack::Key::sheet);
  };
  stack_ = new SettingsRouteStack(SettingsRouteStack::Key::sheet, root, routes, this);
  column->addWidget(stack_, 1);
  fade_ = new SettingsFade(stack_);

  startSettingsHost(this, services_.settings, [this](const QString& version) {
    version_ = version;
    if (list_) list_->setVersion(version);
  });
}

UserDetailsScreen::~UserDetailsScreen() = default;

SettingsListPage* UserDetailsScreen::listPage() const { return list_; }

// The guarded pointer turns null when the list page is destroyed, and the name is then empty.
QString UserDetailsScreen::shownName() const { return list_ ? list_->shownProfileValue() : QString(); }

void UserDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The flag is read when a root page is built.
  desktop_ = ResponsiveUtils::shouldShowSidebarLayout(width());
}

}  // namespace app
