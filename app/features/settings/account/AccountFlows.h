#pragma once

#include "features/settings/account/AccountSession.h"
#include "services/models/TeamInfo.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

namespace app {

class SettingsProvider;

// The sign-out and the account deletion, decided without a screen. Both end
// on the sign-in screen as the only route, whatever the sign-out raised: a
// half signed-out window would still show the account's pages.
struct AccountFlows {
  enum class Deletion { notConfirmed, failed, scheduled };

  // Awaits clearToken (a failure is logged), then shows the sign-in screen.
  // Never raises.
  static QCoro::Task<> signOut(AccountSession session);

  // The confirmation word, typed exactly, blanks around it allowed.
  static bool confirmsDeletion(const QString& typed);
  // The teams that block the deletion: those the user is the owner of. The
  // warning sheet counts and lists by this one rule.
  static QList<TeamInfo> ownedTeams(const QList<TeamInfo>& teams, const QString& userId);
  // Two or more owned teams: the user must give some up first.
  static bool mustGiveUpTeams(const QList<TeamInfo>& teams, const QString& userId);

  // Schedules the deletion when `typed` confirms it. Once the service has
  // scheduled it the user is always signed out (the toasts go to `context`
  // while it lives); only a refused schedule reports failed.
  static QCoro::Task<Deletion> deleteAccount(SettingsProvider& settings, AccountSession session, QString typed,
                                             QPointer<QWidget> context);
};

}  // namespace app
