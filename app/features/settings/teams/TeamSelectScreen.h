#pragma once

#include "services/models/TeamInfo.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace app {

class GlassHeader;
class ScrollDetection;
class TeamProvider;

// The user's teams, one row each; a tap switches the app to that team (the
// team, its folders and its Recents), then closes with the chosen team. One
// switch at a time: while one runs no row reacts.
class TeamSelectScreen : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    // Closes the screen with the chosen team, or with none (back).
    std::function<void(std::optional<TeamInfo>)> close;
    // A switch that failed (e.g. "Team not found: <id>"): the app's handler
    // of uncaught errors by default.
    std::function<void(std::exception_ptr)> onError;
  };

  // The library's part of a switch, after the team is selected: no folder
  // selected, the team's folders, then its Recents; raises what they raise.
  using ShowTeam = std::function<QCoro::Task<>(QString teamId)>;

  // `wide`: the host's toolbar titles the page, no header of its own.
  TeamSelectScreen(TeamProvider& teams, ShowTeam showTeam, QString selectedTeamId, bool wide, Hooks hooks,
                   QWidget* parent = nullptr);

  const QString& selectedTeamId() const { return selectedTeamId_; }
  const std::optional<QString>& switchingTeamId() const { return switching_; }
  // A tap on the row of `teamId`; ignored while a switch runs.
  void choose(const QString& teamId);

 private:
  QCoro::Task<> switchTo(QString teamId);
  void rebuild();

  TeamProvider& teams_;
  ShowTeam showTeam_;
  QString selectedTeamId_;
  bool wide_;
  Hooks hooks_;
  std::optional<QString> switching_;
  GlassHeader* header_ = nullptr;
  ScrollDetection* scroll_;
  QWidget* card_ = nullptr;
  QVBoxLayout* list_;
};

}  // namespace app
