#pragma once

#include "features/meetings/MeetingDetectionScreen.h"
#include "features/settings/account/AccountSession.h"
#include "widgets/Glyph.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace app {

class SettingsProvider;
class TeamProvider;

// What the two settings hosts show their pages from. Any holder may be null:
// the rows and pages that need it are left out or show a plain page.
struct SettingsHostServices {
  // The library's part of switching to a team (its folders and Recents
  // shown); raises what they raise.
  using ShowTeam = std::function<QCoro::Task<>(QString teamId)>;
  // A page another feature builds (the meetings list, the local backups).
  struct Page {
    QString route;  // "/my-meetings"
    QString title;
    Glyph icon;
    QString subtitle;
    // The page's screen; `onBack` pops it. `wide`: the sidebar variant,
    // without a header of its own.
    std::function<QWidget*(std::function<void()> onBack, bool wide, QWidget* parent)> make;
  };

  SettingsProvider* settings = nullptr;
  TeamProvider* teams = nullptr;
  ShowTeam showTeam;  // none: the teams page is a plain page
  std::optional<MeetingDetectionScreen::Services> meetings;
  QList<Page> pages;
  // The sign-out, the reload and the platform seams of the account pages.
  AccountSession account;
};

// What both hosts do once they exist: follow the theme's window colour and,
// after the first frame, load the notification toggles (once per process)
// and read the app's version, handed to `onVersion` while the host lives.
void startSettingsHost(QWidget* host, SettingsProvider* settings, std::function<void(const QString&)> onVersion);

}  // namespace app
