/*
 * Holds the team list, the selected team and the remembered team id, and tells listeners of
 * changes through changed(). The remembered id is read at construction and used by setTeams for
 * the first selection; setSelectedTeamspace later changes both. The selected team is a copy of a
 * list entry, so updateTeamSettings has to write to both places.
 */
#include "features/team/TeamProvider.h"

#include "services/AppException.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/models/IsoDateTime.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TeamProvider"));
  return instance;
}

const QString kCachedTeamId = QString::fromLatin1(TeamProvider::kCachedTeamIdKey);

}  // namespace

TeamProvider::TeamProvider(AuthService& auth, Preferences& preferences, QObject* parent)
    : QObject(parent), auth_(auth), preferences_(preferences), cachedTeamId_(preferences.getString(kCachedTeamId)) {}

void TeamProvider::setTeams(const QList<TeamFromAPI>& teamRecords) {
  teams_.clear();
  for (const TeamFromAPI& record : teamRecords) teams_ << record.toTeamInfo();
  // An existing selection is left as it is, also when the new list is empty. The fallback to the
  // first team does not touch the remembered id.
  if (!selectedTeam_ && !teams_.isEmpty()) {
    if (!cachedTeamId_) {
      selectedTeam_ = teams_.first();
    } else {
      const auto it = std::find_if(teams_.cbegin(), teams_.cend(),
                                   [this](const TeamInfo& team) { return team.teamId == *cachedTeamId_; });
      if (it != teams_.cend()) {
        selectedTeam_ = *it;
      } else {
        selectedTeam_ = teams_.first();
        logger().warning(QStringLiteral("⚠️ Cached team not found, using first team: ") + selectedTeam_->name);
      }
    }
  }
  emit changed();
}

QCoro::Task<> TeamProvider::setSelectedTeamspace(QString teamId) {
  const auto it = std::find_if(teams_.cbegin(), teams_.cend(), [&](const TeamInfo& team) { return team.teamId == teamId; });
  if (it == teams_.cend()) {
    const AppException error(QStringLiteral("Team not found: ") + teamId);
    logger().severe(QStringLiteral("❌ Error selecting team"), error.printed());
    throw error;
  }
  // A copy, because listeners of changed() run during the steps below and may replace teams_,
  // which would invalidate the iterator.
  const TeamInfo team = *it;
  QPointer<TeamProvider> self(this);
  // Set before the id is remembered, since setCachedTeamId emits changed() and its listeners
  // should already see the new team.
  selectedTeam_ = team;
  auto remember = setCachedTeamId(teamId);
  co_await remember;
  if (!self) co_return;
  emit changed();
  logger().fine(QStringLiteral("📝 Selected team set to: ") + team.name);
}

QCoro::Task<> TeamProvider::setCachedTeamId(QString teamId) {
  // The same team at every start: a write syncs the whole file to disk, on
  // the way to the library's first frame.
  if (preferences_.getString(kCachedTeamId) != teamId) preferences_.setString(kCachedTeamId, teamId);
  cachedTeamId_ = teamId;
  emit changed();
  co_return;
}

QCoro::Task<> TeamProvider::updateTeamSettings(QJsonObject settings, QString teamId) {
  logger().info(QStringLiteral("🔄 Updating team settings for team: ") + teamId);
  QPointer<TeamProvider> self(this);
  try {
    auto save = auth_.updateTeamSettings(settings, teamId);
    co_await save;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error updating team settings"), QString::fromUtf8(e.what()));
    // Passed on before any local change, so a failed save leaves the selection and the list as
    // they were.
    throw;
  }
  // Checked after the save, as another team may have been selected while it ran.
  if (!self || !selectedTeam_ || selectedTeam_->teamId != teamId) co_return;
  TeamInfo updated = *selectedTeam_;
  // Merges key by key: {b: 2} over {a: 1, b: 1} gives {a: 1, b: 2}. A nested object is replaced
  // whole, not merged.
  for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) updated.fileOptions.insert(it.key(), it.value());
  updated.updatedAt = IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime());
  selectedTeam_ = updated;
  for (TeamInfo& team : teams_) {
    if (team.teamId == teamId) {
      team = updated;
      break;
    }
  }
  emit changed();
  logger().info(QStringLiteral("✅ Team settings updated locally"));
}

}  // namespace app
