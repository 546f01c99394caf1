#pragma once

#include "features/meetings/MeetingDetectionScreen.h"
#include "features/settings/SettingsHostServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace app {

class GlassHeader;
class ScrollDetection;
class SettingsFade;
class SettingsListPage;
class SettingsRouteStack;

// What the panel asks of the view that hosts it (the library's content
// panel); an empty member leaves that part out.
struct DesktopSettingsHost {
  // The toolbar's close.
  std::function<void()> close;
  // Returns the settings page asked for with the settings now ("": the
  // list), then calls `onRoute` on `receiver`, while it lives, with the one
  // asked for at each change of the host's view.
  std::function<QString(QObject* receiver, std::function<void(const QString& route)> onRoute)> followRoute;
  // The library's part of the teams page's switch.
  SettingsHostServices::ShowTeam showTeam;
};

// The holders the panel's rows follow; either may be null.
struct DesktopSettingsHolders {
  SettingsProvider* settings = nullptr;
  TeamProvider* teams = nullptr;
  AccountSession account;
};

// The settings host of the desktop content panel: the settings list under a
// toolbar whose close hides the panel, and the settings pages on the panel's
// own navigator (the desktop key), under a header with the page's title and
// a back chevron while one is open.
class DesktopSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  using Page = SettingsHostServices::Page;
  using Holders = DesktopSettingsHolders;
  using Host = DesktopSettingsHost;

  // Without meeting services the meeting row and page are left out; without
  // holders the account and language rows show their empty values.
  DesktopSettingsPanel(Host host, std::optional<MeetingDetectionScreen::Services> meetings = std::nullopt,
                       QList<Page> pages = {}, Holders holders = {}, QWidget* parent = nullptr);
  ~DesktopSettingsPanel() override;

  // Opens a route of the table on the panel's navigator ("" or "/": the list).
  void showRoute(const QString& route);
  // The open page's route, empty on the list.
  QString currentRoute() const;
  QString headerTitle() const { return title_; }
  bool isSubPage() const { return subPage_; }
  bool isHeaderScrolled() const;
  QString version() const { return version_; }
  SettingsRouteStack* navigator() const { return stack_; }
  SettingsListPage* listPage() const;

 private:
  void onTopChanged();

  Host host_;
  SettingsHostServices services_;
  SettingsRouteStack* stack_ = nullptr;
  GlassHeader* header_ = nullptr;
  SettingsFade* fade_ = nullptr;
  ScrollDetection* pageScroll_ = nullptr;
  QPointer<SettingsListPage> list_;
  QString title_ = QStringLiteral("Settings");
  bool subPage_ = false;
  QString version_ = QStringLiteral("Unknown");
  QString requested_;
};

}  // namespace app
