#pragma once

#include "features/settings/account/AccountSession.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace app {

class AccountDeletionSheet;
class DeletionWarningSheet;
class DialogRoute;
class SettingsProvider;
class TeamProvider;

// The "Delete Account" row and its flow: the deletion sheet, or the warning
// sheet while the user owns two or more teams. UI thread only.
class DangerSection : public QWidget {
  Q_OBJECT

 public:
  DangerSection(SettingsProvider& settings, TeamProvider* teams, AccountSession session, bool dark, bool desktop,
                QWidget* parent = nullptr);
  ~DangerSection() override;

  // The row's action: counts the owned teams and opens one of the sheets.
  void startDeletion();
  // The open sheet of each kind; none once it closed.
  AccountDeletionSheet* deletionSheet() const;
  DeletionWarningSheet* warningSheet() const;
  // Awaits the deletion of the open sheet's text (the tests' and Return's road).
  QCoro::Task<> submitDeletion(QString typed);

 private:
  QCoro::Task<> retry();
  void closeSheets();

  SettingsProvider& settings_;
  QPointer<TeamProvider> teams_;
  AccountSession session_;
  QPointer<DialogRoute> route_;
  QPointer<AccountDeletionSheet> deletionSheet_;
  QPointer<DeletionWarningSheet> warningSheet_;
};

}  // namespace app
