#include "features/settings/DesktopSettingsPanel.h"

#include "features/library/LibraryProvider.h"
#include "features/meetings/MeetingDetectionSection.h"
#include "features/settings/PanelToolbar.h"
#include "features/settings/widgets/SettingsCard.h"
#include "features/settings/widgets/SettingsOptionRow.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app {
namespace {

const QString kMeetingRoute = QStringLiteral("/meeting-detection");

}  // namespace

DesktopSettingsPanel::DesktopSettingsPanel(LibraryProvider& library,
                                           std::optional<MeetingDetectionScreen::Services> meetings, QList<Page> pages,
                                           QWidget* parent)
    : QWidget(parent), library_(library), meetings_(std::move(meetings)), pageList_(std::move(pages)) {
  setObjectName(QStringLiteral("desktopSettingsPanel"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* toolbar = new PanelToolbar(this);
  leading_ = new IconButton(Glyph::close, QStringLiteral("Close"), {}, toolbar);
  leading_->setObjectName(QStringLiteral("settingsCloseButton"));
  leading_->setOnPressed([this] {
    if (route_.isEmpty()) {
      library_.hideSettings();
    } else {
      showRoute(QString());
    }
  });
  title_ = toolbar->addTitleRow(leading_, QStringLiteral("Settings"));
  title_->setObjectName(QStringLiteral("settingsTitle"));
  column->addWidget(toolbar);

  pages_ = new QStackedWidget(this);
  mainPage_ = new QWidget(pages_);
  auto* list = new QVBoxLayout(mainPage_);
  list->setContentsMargins(16, 16, 16, 16);
  list->setSpacing(8);
  if (meetings_ && MeetingDetectionSection::isAvailable(meetings_->flags)) {
    list->addWidget(makeSettingsSectionHeader(QStringLiteral("Meeting Notifications"), true, mainPage_));
    list->addWidget(new MeetingDetectionSection(meetings_->flags, true, [this] { showRoute(kMeetingRoute); }, mainPage_));
  }
  for (const Page& page : pageList_) {
    const QString route = page.route;
    auto* row = new SettingsOptionRow(page.icon, page.title, page.subtitle, true, [this, route] { showRoute(route); },
                                      mainPage_);
    row->setObjectName(QStringLiteral("settingsRow") + route);
    list->addWidget(row);
  }
  list->addStretch();
  pages_->addWidget(mainPage_);
  column->addWidget(pages_, 1);

  auto apply = [this] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.windowBackground);
    setPalette(p);
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
  // A page asked for again while the panel is open (the runner's panels ask
  // for the meeting page) is shown; other library changes leave the page.
  requested_ = library.viewState().settingsRoute();
  connect(&library.viewState(), &LibraryViewState::changed, this, [this] {
    const QString& asked = library_.viewState().settingsRoute();
    if (asked == requested_) return;
    requested_ = asked;
    showRoute(asked);
  });
  showRoute(requested_);
}

void DesktopSettingsPanel::showRoute(const QString& route) {
  const bool meetingPage = route == kMeetingRoute && meetings_;
  if (subPage_) {
    pages_->removeWidget(subPage_);
    subPage_->deleteLater();
    subPage_ = nullptr;
  }
  if (meetingPage) {
    subPage_ = new MeetingDetectionScreen(*meetings_, true, [this] { showRoute(QString()); }, pages_);
    pages_->addWidget(subPage_);
    pages_->setCurrentWidget(subPage_);
    route_ = kMeetingRoute;
    leading_->setGlyph(Glyph::chevronLeft);
    leading_->setToolTip(QStringLiteral("Back"));
    title_->setText(QStringLiteral("Meeting Notifications"));
    return;
  }
  for (const Page& page : pageList_) {
    if (page.route != route || !page.make) continue;
    subPage_ = page.make([this] { showRoute(QString()); }, pages_);
    pages_->addWidget(subPage_);
    pages_->setCurrentWidget(subPage_);
    route_ = route;
    leading_->setGlyph(Glyph::chevronLeft);
    leading_->setToolTip(QStringLiteral("Back"));
    title_->setText(page.title);
    return;
  }
  pages_->setCurrentWidget(mainPage_);
  route_.clear();
  leading_->setGlyph(Glyph::close);
  leading_->setToolTip(QStringLiteral("Close"));
  title_->setText(QStringLiteral("Settings"));
}

}  // namespace app
