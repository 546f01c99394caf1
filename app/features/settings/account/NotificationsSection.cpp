/*
 * Builds a push row and an e-mail row that mirror the SettingsProvider and hold no values of their
 * own. A click asks the provider for a change; its changed signal then brings refresh(), which
 * copies the values, the loaded state and the busy state into the widgets. Colours take a separate
 * path: ThemeController's changed signal runs applyTheme() over the labels gathered while the rows
 * were built. The constructor runs both once at its end, so the first paint does not depend on a
 * signal.
 */
#include "features/settings/account/NotificationsSection.h"

#include "features/settings/SettingsProvider.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/settings_kit/SettingsSwitch.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

NotificationsSection::NotificationsSection(SettingsProvider& settings, bool dark, bool desktop, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("notificationsSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  const Theme& theme = ThemeController::current();
  SettingsProvider* holder = &settings;
  // The last two parameters are references to the member pointers, so a call fills in its own
  // switch and indicator. Both widgets share one row, and refresh() hides one of them while the
  // other shows.
  const auto addRow = [&](Glyph glyph, const QString& title, const QString& subtitle, const char* name,
                          std::function<void(bool)> change, SettingsSwitch*& toggle, ProgressRing*& indicator) {
    auto* row = new QWidget(this);
    row->setObjectName(QLatin1String(name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = makeSettingsText(title, SettingsStyles::titleSize(desktop), QFont::Medium,
                                     SettingsStyles::primaryText(dark), row);
    texts->addWidget(heading);
    auto* sub = makeSettingsText(subtitle, SettingsStyles::lineSize(desktop), QFont::Normal,
                                 SettingsStyles::dimmedText(theme), row);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    // The icon has no pixmap yet. applyTheme() draws it from the glyph kept here, so a row left
    // out of this list would have a blank icon.
    texts_.push_back({icon, glyph, heading, sub});
    line->addLayout(texts, 1);
    indicator = new ProgressRing(16, 2, row);
    line->addWidget(indicator);
    toggle = new SettingsSwitch(row);
    // Checkable makes a click flip the switch and pass the new state along with clicked. That
    // signal stays silent on setChecked(), so refresh() can write values without sending a request
    // back.
    toggle->setCheckable(true);
    // The holder shows the new value at once and puts the old one back on a
    // refusal; refresh() follows it.
    connect(toggle, &QAbstractButton::clicked, this, [change](bool on) { change(on); });
    line->addWidget(toggle);
    column->addWidget(row);
  };
  addRow(Glyph::bell, QStringLiteral("Push Notifications"),
         QStringLiteral("Receive push alerts after transcription is completed."), "pushNotificationsRow",
         [holder](bool on) { auto run = holder->setPushNotificationsEnabled(on); }, pushSwitch_, pushIndicator_);
  // Index 1 is right after the push row; the e-mail row is appended below the divider afterwards.
  column->insertWidget(1, SettingsStyles::listDivider(dark, desktop, this));
  addRow(Glyph::document, QStringLiteral("Email Alerts"),
         QStringLiteral("Receive email notifications after transcription is completed."), "emailAlertsRow",
         [holder](bool on) { auto run = holder->setEmailAlertsEnabled(on); }, emailSwitch_, emailIndicator_);
  pushSwitch_->setObjectName(QStringLiteral("pushNotificationsSwitch"));
  emailSwitch_->setObjectName(QStringLiteral("emailAlertsSwitch"));
  connect(&settings, &SettingsProvider::changed, this, &NotificationsSection::refresh);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &NotificationsSection::applyTheme);
  applyTheme();
  refresh();
}

void NotificationsSection::applyTheme() {
  const Theme& theme = ThemeController::current();
  const auto paint = [](QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
  };
  for (const Texts& t : texts_) {
    // The colour is baked into the pixmap, so the icon has to be drawn again where the labels just
    // take a new palette.
    t.icon->setPixmap(glyphPixmap(t.glyph, 18, SettingsStyles::secondaryText(theme.isDark()), devicePixelRatioF()));
    paint(t.title, SettingsStyles::primaryText(theme.isDark()));
    paint(t.subtitle, SettingsStyles::dimmedText(theme));
  }
}

bool NotificationsSection::showsIndicators() const {
  // isHidden() reads the flag that refresh() set, so the answer holds even while the section
  // itself is not on screen, when isVisible() would be false.
  return !pushIndicator_->isHidden() && !emailIndicator_->isHidden();
}

void NotificationsSection::refresh() {
  const bool loaded = settings_.isNotificationSettingsLoaded();
  pushIndicator_->setHidden(loaded);
  emailIndicator_->setHidden(loaded);
  pushSwitch_->setHidden(!loaded);
  emailSwitch_->setHidden(!loaded);
  pushSwitch_->setChecked(settings_.pushNotificationsEnabled());
  emailSwitch_->setChecked(settings_.emailAlerts());
  // Each switch follows its own busy flag, so a push change in flight leaves the e-mail switch
  // usable.
  pushSwitch_->setEnabled(!settings_.isUpdatingPushNotifications());
  emailSwitch_->setEnabled(!settings_.isUpdatingEmailAlerts());
}

}  // namespace app
