/*
 * Keeps the state of one showing of the prompt and passes the user's choices to the actions it was
 * given. The countdown and the close button end in the same dismiss action, so the owner cannot
 * tell them apart.
 */
#include "runner/meetings/MeetingDetectionHUDView.h"

#include "timing/Clock.h"

#include <QCoreApplication>

namespace runner {

MeetingDetectionHUDView::MeetingDetectionHUDView(const QString& appName, MeetingPanel::Callbacks actions)
    : appName_(appName.isEmpty() ? QStringLiteral("Meeting") : appName), actions_(std::move(actions)) {}

std::vector<MeetingDetectionHUDView::MenuEntry> MeetingDetectionHUDView::menuEntries() const {
  // Copies the action, so a menu entry stays usable after this view is gone.
  const auto call = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  const QString name = appName_;
  const auto turnOff = actions_.onTurnOffNotifications;
  return {
      {QCoreApplication::translate("MeetingDetectionHUD", "Open Vantrel"), QStringLiteral("app"), call(actions_.onOpenApp)},
      {QCoreApplication::translate("MeetingDetectionHUD", "Turn off notifications for %1").arg(name),
       QStringLiteral("bell.slash"),
       [turnOff, name] {
         if (turnOff) turnOff(name);
       }},
      {QCoreApplication::translate("MeetingDetectionHUD", "Change Notification Settings"), QStringLiteral("gear"),
       call(actions_.onOpenSettings)},
  };
}

void MeetingDetectionHUDView::startDismissTimer() {
  stopDismissTimer();
  dismissProgress_ = 1.0;
  dismissTimer_ = timing::Clock::current().repeating(std::chrono::milliseconds(kTickMs), [this] { tick(); });
}

void MeetingDetectionHUDView::stopDismissTimer() { dismissTimer_.cancel(); }

// Each tick takes 16 / 15000 of the full progress, so it runs out after 938 ticks, about 15 s;
// ticks under the pointer take nothing. The timer stops before the dismissal, so one countdown
// dismisses once.
void MeetingDetectionHUDView::tick() {
  if (isHovering_) return;
  // The step follows the tick's real length, so the countdown lasts 15 s.
  if (dismissProgress_ > 0) dismissProgress_ -= kTickMs / (kAutoDismissSeconds * 1000.0);
  if (dismissProgress_ > 0) return;
  stopDismissTimer();
  dismiss();
}

// An action left unset makes the choice do nothing.
void MeetingDetectionHUDView::recordScreen() const {
  if (actions_.onRecordScreenPressed) actions_.onRecordScreenPressed();
}

void MeetingDetectionHUDView::recordAudio() const {
  if (actions_.onRecordAudioPressed) actions_.onRecordAudioPressed();
}

void MeetingDetectionHUDView::dismiss() const {
  if (actions_.onDismissPressed) actions_.onDismissPressed();
}

}  // namespace runner
