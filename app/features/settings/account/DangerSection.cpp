/*
 * Adds a settings row whose action opens one of two bottom sheets, chosen by how many teams the
 * user owns. startDeletion closes any open sheet, picks the new one and keeps its route; the
 * sheet's callbacks lead on to submitDeletion, retry or closeSheets. Both kinds of sheet share the
 * one route, so opening either replaces the other. The sheet callbacks and the coroutines can run
 * after the widget is gone, so they hold a QPointer to it and check that first.
 */
#include "features/settings/account/DangerSection.h"

#include "features/settings/SettingsProvider.h"
#include "features/settings/account/AccountDeletionSheet.h"
#include "features/settings/account/AccountFlows.h"
#include "features/settings/account/DeletionWarningSheet.h"
#include "widgets/settings_kit/OptionItem.h"
#include "features/team/TeamProvider.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/DialogRoute.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace app {
namespace {

// A function-local static is built on first use, so it does not depend on the order in which other
// files' statics start.
const Logger& logger() {
  static const Logger instance(QStringLiteral("DangerSection"));
  return instance;
}

constexpr SheetFractions kSheet{0.6, 0.3, 0.9};

}  // namespace

DangerSection::DangerSection(SettingsProvider& settings, TeamProvider* teams, AccountSession session, bool dark,
                             bool desktop, QWidget* parent)
    : QWidget(parent), settings_(settings), teams_(teams), session_(std::move(session)) {
  setObjectName(QStringLiteral("dangerSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  OptionItem::Spec spec{.title = QStringLiteral("Delete Account"), .action = [this] { startDeletion(); },
                        .textColor = ThemeController::current().colors.error, .icon = Glyph::trash, .dark = dark,
                        .desktop = desktop};
  auto* row = new OptionItem(std::move(spec), this);
  row->setObjectName(QStringLiteral("deleteAccountRow"));
  column->addWidget(row);
}

DangerSection::~DangerSection() { closeSheets(); }

// A closed sheet may still exist for a while, so the route decides whether it counts as open, not
// the sheet pointer alone.
AccountDeletionSheet* DangerSection::deletionSheet() const {
  return route_ && !route_->isClosed() ? deletionSheet_.data() : nullptr;
}

DeletionWarningSheet* DangerSection::warningSheet() const {
  return route_ && !route_->isClosed() ? warningSheet_.data() : nullptr;
}

// Clearing the route makes a repeated call do nothing, so every path here can call this without
// knowing whether a sheet is open.
void DangerSection::closeSheets() {
  if (route_ && !route_->isClosed()) route_->close();
  route_.clear();
}

void DangerSection::startDeletion() {
  closeSheets();
  const QList<TeamInfo> teams = teams_ ? teams_->teams() : QList<TeamInfo>();
  const QString userId = settings_.user() ? settings_.user()->id : QString();
  const QList<TeamInfo> owned = AccountFlows::ownedTeams(teams, userId);
  // With zero or one owned team the deletion sheet opens; the second owned team is what switches
  // to the warning.
  if (owned.size() < 2) {
    QPointer<DangerSection> self(this);
    auto* sheet = new AccountDeletionSheet(
        [self](const QString& typed) {
          // A QCoro task starts at once and runs on after its Task object is destroyed, so
          // dropping `run` does not stop the deletion.
          if (self) auto run = self->submitDeletion(typed);
        },
        [self] {
          if (self) self->closeSheets();
        });
    deletionSheet_ = sheet;
    route_ = StretchyBottomSheet::push(this, sheet, QString(), {}, kSheet);
    sheet->field()->setFocus();
    return;
  }
  QPointer<DangerSection> self(this);
  auto* sheet = new DeletionWarningSheet(
      owned,
      [self] {
        if (self) auto run = self->retry();
      },
      [self] {
        if (self) self->closeSheets();
      });
  warningSheet_ = sheet;
  route_ = StretchyBottomSheet::push(this, sheet, QString(), {}, kSheet);
}

// `typed` is taken by value so that it lives in the coroutine frame across the await.
QCoro::Task<> DangerSection::submitDeletion(QString typed) {
  QPointer<DangerSection> self(this);
  QPointer<AccountDeletionSheet> sheet = deletionSheet();
  if (sheet) sheet->setBusy(true);
  auto deleting = AccountFlows::deleteAccount(settings_, session_, typed, sheet ? static_cast<QWidget*>(sheet) : this);
  const AccountFlows::Deletion outcome = co_await deleting;
  // The sheet may have gone during the await, hence its own check. Any outcome but `scheduled`
  // leaves it open and usable again.
  if (sheet) sheet->setBusy(false);
  if (outcome == AccountFlows::Deletion::scheduled && self) self->closeSheets();
}

// Closes the warning, reloads, then counts the teams afresh through startDeletion: an owner of
// three who gave up two now reaches the deletion sheet. A failed reload is only logged, and the
// count uses the teams at hand.
QCoro::Task<> DangerSection::retry() {
  QPointer<DangerSection> self(this);
  closeSheets();
  try {
    if (session_.reloadInitialData) {
      auto reloading = session_.reloadInitialData();
      co_await reloading;
    }
  } catch (...) {
    logger().warning(QStringLiteral("Reload before the deletion failed: ") + describeFailure(std::current_exception()));
  }
  if (self) self->startDeletion();
}

}  // namespace app
