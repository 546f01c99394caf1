/*
 * Builds the settings row that leads to the meeting notification screen. The constructor reads the
 * two flags once and either hides the empty widget or fills it with one card holding one row, so a
 * flag that changes later has no effect on a widget that already exists. The callback passed in
 * becomes the row's action.
 */
#include "features/meetings/MeetingDetectionSection.h"

#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/ThemeController.h"
#include "services/FeatureFlagsService.h"

#include <QVBoxLayout>

namespace app {

bool MeetingDetectionSection::isAvailable(const FeatureFlagsService& flags) {
  return flags.getFeatureSync(FeatureFlagKey::featureMeetingDetection) ||
         flags.getFeatureSync(FeatureFlagKey::featureCalendarEventNotifications);
}

// The detection flag is tested before the reminder flag alone, so (false, true) gives the third
// text. The last text is for callers with both off; the constructor returns before asking for it
// in that case.
QString MeetingDetectionSection::subtitle(bool meetingDetection, bool calendarReminders) {
  if (meetingDetection && calendarReminders) return QStringLiteral("Auto-detect calls and calendar reminders");
  if (meetingDetection) return QStringLiteral("Auto-detect calls and muted apps");
  if (calendarReminders) return QStringLiteral("Calendar event reminders");
  return QStringLiteral("Meeting notification settings");
}

MeetingDetectionSection::MeetingDetectionSection(const FeatureFlagsService& flags, bool desktop,
                                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("meetingDetectionSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The object name and layout are set before this check, so a hidden section is still a complete,
  // empty widget.
  if (!isAvailable(flags)) {
    hide();
    return;
  }
  auto* card = new SettingsCard(desktop, this);
  card->column()->setContentsMargins(0, 4, 0, 4);
  OptionItem::Spec spec;
  spec.title = QStringLiteral("Meeting Notifications");
  spec.subtitle = subtitle(flags.getFeatureSync(FeatureFlagKey::featureMeetingDetection),
                           flags.getFeatureSync(FeatureFlagKey::featureCalendarEventNotifications));
  spec.icon = Glyph::bell;
  spec.dark = ThemeController::current().isDark();
  spec.desktop = desktop;
  spec.action = std::move(onTap);
  auto* row = new OptionItem(std::move(spec), card);
  row->setObjectName(QStringLiteral("meetingNotificationsRow"));
  card->column()->addWidget(row);
  column->addWidget(card);
}

}  // namespace app
