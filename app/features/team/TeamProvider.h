#pragma once

#include "services/models/TeamFromAPI.h"
#include "services/models/TeamInfo.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace app {

class AuthService;
class Preferences;

// The user's teams and the selected one, which scopes every library, upload
// and chat request. The last selected team id is kept in the preference
// "cachedTeamId". Teams are matched by teamId, never by id.
class TeamProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kCachedTeamIdKey = "cachedTeamId";

  // Reads "cachedTeamId" at once, so that the first team list already
  // selects the remembered team.
  TeamProvider(AuthService& auth, Preferences& preferences, QObject* parent = nullptr);

  const QList<TeamInfo>& teams() const { return teams_; }
  const std::optional<TeamInfo>& selectedTeam() const { return selectedTeam_; }
  // The selected team's teamId, empty when none is selected.
  QString selectedTeamId() const { return selectedTeam_ ? selectedTeam_->teamId : QString(); }
  const std::optional<QString>& cachedTeamId() const { return cachedTeamId_; }

  // Replaces the list; selects a team only when none is selected.
  void setTeams(const QList<TeamFromAPI>& teamRecords);
  // Selects the team and remembers it; AppException "Team not found: <id>" otherwise.
  QCoro::Task<> setSelectedTeamspace(QString teamId);
  QCoro::Task<> setCachedTeamId(QString teamId);
  // Saves a partial settings map on the service, then updates the local copy
  // when it is the selected team's.
  QCoro::Task<> updateTeamSettings(QJsonObject settings, QString teamId);

 signals:
  void changed();

 private:
  AuthService& auth_;
  Preferences& preferences_;
  QList<TeamInfo> teams_;
  std::optional<TeamInfo> selectedTeam_;
  std::optional<QString> cachedTeamId_;
};

}  // namespace app
