/*
 * Runs the sign-out and the account deletion as coroutines that turn exceptions into log lines and
 * result values. A deletion passes the word check, the scheduling request and a toast before it
 * goes through the same sign-out. The team helpers work on the passed list alone.
 */
#include "features/settings/account/AccountFlows.h"

#include "features/settings/SettingsProvider.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QWidget>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AccountFlows"));
  return instance;
}

}  // namespace

QCoro::Task<> AccountFlows::signOut(AccountSession session) {
  try {
    if (session.clearToken) {
      auto clearing = session.clearToken();
      co_await clearing;
    }
  } catch (...) {
    logger().warning(QStringLiteral("Sign-out did not finish cleanly: ") + describeFailure(std::current_exception()));
  }
  // Stands after the try block, so it also runs when clearing the token failed.
  if (session.showSignIn) session.showSignIn();
}

// " DELETE " passes, "delete" does not.
bool AccountFlows::confirmsDeletion(const QString& typed) { return typed.trimmed() == QLatin1String("DELETE"); }

QList<TeamInfo> AccountFlows::ownedTeams(const QList<TeamInfo>& teams, const QString& userId) {
  QList<TeamInfo> owned;
  // Without this an empty id would match teams whose ownerId is empty too.
  if (userId.isEmpty()) return owned;
  for (const TeamInfo& team : teams) {
    if (team.ownerId == userId) owned << team;
  }
  return owned;
}

bool AccountFlows::mustGiveUpTeams(const QList<TeamInfo>& teams, const QString& userId) {
  return ownedTeams(teams, userId).size() >= 2;
}

// `settings` is held by reference and must outlive the task's use of it; the other arguments live
// in the coroutine itself.
QCoro::Task<AccountFlows::Deletion> AccountFlows::deleteAccount(SettingsProvider& settings, AccountSession session,
                                                                QString typed, QPointer<QWidget> context) {
  if (!confirmsDeletion(typed)) co_return Deletion::notConfirmed;
  try {
    auto scheduling = settings.scheduleAccountDeletion();
    co_await scheduling;
  } catch (...) {
    logger().warning(QStringLiteral("Account deletion not scheduled: ") + describeFailure(std::current_exception()));
    // The widget may have been destroyed during the await; the guarded pointer is then null and
    // the toast is left out.
    if (context) showToast(context, QStringLiteral("Failed to schedule account deletion"), {.isError = true});
    co_return Deletion::failed;
  }
  if (context) {
    showToast(context, QStringLiteral("Your account has been scheduled for deletion"), {.icon = Glyph::checkCircle});
  }
  // Scheduled: a retry would schedule again, so nothing after this keeps
  // the user signed in.
  auto signingOut = signOut(std::move(session));
  co_await signingOut;
  co_return Deletion::scheduled;
}

}  // namespace app
