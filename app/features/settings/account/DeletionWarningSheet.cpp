/*
 * Lays out a warning from top to bottom: the title and cancel part, a tinted notice, a bullet for
 * each team passed in, and a Retry button. Everything is built once in the constructor, so a later
 * change to the teams needs a new sheet. It takes no decision itself; both actions go to the
 * caller's callbacks, which also have to close it.
 */
#include "features/settings/account/DeletionWarningSheet.h"

#include "features/settings/account/AccountSheetParts.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/ThemeController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

DeletionWarningSheet::DeletionWarningSheet(const QList<TeamInfo>& ownedTeams, std::function<void()> onRetry,
                                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("deletionWarningSheet"));
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  QVBoxLayout* column =
      makeAccountSheetColumn(this, QStringLiteral("Unable to Delete Account"), "warningCancel", std::move(onCancel));

  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("warningBox"));
  const QColor orange = theme.colors.warning;
  QColor tint = orange;
  // The fill is the border's colour at 15% opacity. It needs HexArgb below, because the plain
  // name() drops the alpha and would give a solid box. The #warningBox selector keeps the border
  // off the labels inside.
  tint.setAlphaF(0.15);
  box->setStyleSheet(QStringLiteral("#warningBox{background:%1;border:1px solid %2;border-radius:10px;}")
                         .arg(tint.name(QColor::HexArgb), orange.name()));
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->addWidget(makeSettingsText(QStringLiteral("Action Required"), 15, QFont::DemiBold, orange, box));
  auto* need = makeSettingsText(QStringLiteral("You need to delete or transfer ownership of your teams first"), 13,
                                QFont::Normal, orange, box);
  need->setWordWrap(true);
  boxColumn->addWidget(need);
  column->addWidget(box);

  column->addWidget(makeSettingsText(QStringLiteral("You are the primary owner of the following teams:"), 14,
                                     QFont::Normal, SettingsStyles::primaryText(dark), this));
  for (const TeamInfo& team : ownedTeams) {
    // Filled in the same loop as the labels, so listedTeams() matches the bullets in names and
    // order.
    listed_ << team.name;
    column->addWidget(makeSettingsText(QStringLiteral("• ") + team.name, 14, QFont::Normal,
                                       SettingsStyles::primaryText(dark), this));
  }
  auto* ask = makeSettingsText(QStringLiteral("Please delete all except one team before proceeding with account deletion."),
                               13, QFont::Normal, SettingsStyles::secondaryText(dark), this);
  ask->setWordWrap(true);
  column->addWidget(ask);
  auto* retry = makeAccountSheetButton(QStringLiteral("Retry"), theme.colors.primary, "warningRetry", this);
  // The callback is copied into the lambda because the constructor's argument is gone by the time
  // of the click. Calling an empty std::function would throw, hence the check.
  connect(retry, &QPushButton::clicked, this, [onRetry] {
    if (onRetry) onRetry();
  });
  column->addWidget(retry);
  column->addStretch();
}

}  // namespace app
