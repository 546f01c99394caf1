/*
 * Drives the prompt's life: show() stores the event, sizes the panel to it, moves it to the
 * corner, plays the sound and starts a countdown. The countdown, the close control and a close
 * request all end in dismiss(), which hides the panel and then tells the owner; a plain hide()
 * tells nobody. Presses in the view are logged and passed to the public callbacks. The view
 * measures and draws the content, and its hover state holds the countdown still.
 */
#include "runner/hud/CalendarEventHUD.h"

#include "runner/hud/CalendarEventHUDView.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDPromptSound.h"
#include "runner/hud/HUDStyle.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "timing/Clock.h"

namespace runner {

namespace S = HUDStyle::calendar;

namespace {
const QString kLog = QStringLiteral("📅 CalendarEventHUD: ");

// Logs the press, then runs the panel's callback when one is bound.
std::function<void()> pressed(const char* what, const std::function<void()>& callback) {
  // The callback is captured by reference, so one bound after construction is still found at the
  // press. The reference points into the CalendarEventHUD, so the handler must not run once that
  // object is gone.
  return [what, &callback] {
    consoleLine(kLog + QLatin1String(what) + QStringLiteral(" pressed"));
    if (callback) callback();
  };
}
}  // namespace

CalendarEventHUD::CalendarEventHUD(RunnerSettings& settings)
    : settings_(settings), panel_(std::make_unique<HUDFloatingPanel>()), view_(new CalendarEventHUDView) {
  panel_->setObjectName(QStringLiteral("calendarEventHUD"));
  panel_->setWindowTitle(QStringLiteral("Upcoming meeting"));
  panel_->setContent(view_);
  view_->onJoinMeeting = pressed("Join Meeting", onJoinMeetingPressed);
  view_->onJoinAndRecordScreen = pressed("Join & Record Screen", onJoinAndRecordScreenPressed);
  view_->onJoinAndRecordAudio = pressed("Join & Record Audio", onJoinAndRecordAudioPressed);
  view_->onOpenApp = pressed("Open app", onOpenApp);
  view_->onOpenSettings = pressed("Open settings", onOpenSettings);
  view_->onDismiss = [this] {
    consoleLine(kLog + QStringLiteral("Dismiss button pressed"));
    dismiss();
  };
  panel_->onCloseRequest = [this] {
    consoleLine(kLog + QStringLiteral("Close requested"));
    dismiss();
  };
  consoleLine(kLog + QStringLiteral("Panel setup complete"));
  // Sizing comes before placing, because the corner position is worked out from the panel's width.
  fitContent();
  restorePosition();
}

CalendarEventHUD::~CalendarEventHUD() {
  // The service drops a panel while it fades out: let the window finish alone.
  countdown_.cancel();
  // The window outlives this object during the fade, while these handlers refer to its members; a
  // press in that time must find them empty.
  view_->onJoinMeeting = view_->onJoinAndRecordScreen = view_->onJoinAndRecordAudio = nullptr;
  view_->onOpenApp = view_->onOpenSettings = view_->onDismiss = nullptr;
  view_->onHoverChanged = nullptr;
  HUDFloatingPanel::retire(std::move(panel_), S::kHideFade, S::kFadeScale, QEasingCurve::InQuad);
}

void CalendarEventHUD::show(const QString& eventId, const QString& title, const QString& timeRange,
                            const QString& webLink, const std::optional<QString>& platform) {
  eventId_ = eventId;
  title_ = title;
  timeRange_ = timeRange;
  webLink_ = webLink;
  platform_ = platform;
  fitContent();
  placeTopRight();
  HUDPromptSound::play();
  panel_->showAnimated(S::kShowFade, S::kFadeScale, QEasingCurve::OutQuad);
  startCountdown();
  consoleLine(kLog + QStringLiteral("Showing for event: ") + title);
}

void CalendarEventHUD::hide() {
  savePosition();
  countdown_.cancel();
  panel_->hideAnimated(S::kHideFade, S::kFadeScale, QEasingCurve::InQuad);
  consoleLine(kLog + QStringLiteral("Hiding"));
}

void CalendarEventHUD::dismiss() {
  // The position is saved and the countdown cancelled before the owner hears of the dismissal.
  hide();
  if (onDismissPressed) onDismissPressed();
}

void CalendarEventHUD::fitContent() {
  // The view needs the new texts before it can measure them, and the card shape is read last
  // because it follows the view's size. The top left corner stays, so a size change shows at the
  // right and bottom.
  view_->setEvent(title_, timeRange_, platform_);
  const QPoint origin = panel_->pos();
  panel_->setGeometry(QRect(origin, view_->fittingPanelSize()));
  panel_->setCardShape(view_->cardRect(), HUDStyle::kContainerRadius);
}

void CalendarEventHUD::placeTopRight() {
  const QScreen* screen = mainScreen();
  if (!screen) {
    consoleLine(QStringLiteral("❌ CalendarEventHUD: Could not get main screen"));
    return;
  }
  const QRect visible = screen->availableGeometry();
  const QSize size = panel_->size();
  // Uses x plus width, as QRect::right() is one less. With a visible frame of 1920 from x 0, a
  // panel 400 wide and a gap of 16, x is 1504.
  panel_->move(int(visible.x() + visible.width() - size.width() - S::kEdgeGap), int(visible.y() + S::kEdgeGap));
  consoleLine(kLog + QStringLiteral("Positioned at top-right: ") + frameText(panel_->frameInScreenSpace()));
}

void CalendarEventHUD::savePosition() { settings_.setValue(kPositionKey, frameText(panel_->frameInScreenSpace())); }

void CalendarEventHUD::restorePosition() {
  const QRectF saved = frameFromText(settings_.string(kPositionKey).value_or(QString()));
  // An absent setting is read as empty text; an empty rectangle means there is no frame to
  // restore.
  if (saved.isEmpty()) {
    placeTopRight();
    return;
  }
  panel_->setFrameInScreenSpace(saved);
  consoleLine(kLog + QStringLiteral("Position restored: ") + frameText(saved));
}

double CalendarEventHUD::dismissProgress() const { return double(remainingMs_) / double(S::kAutoDismiss.count()); }

void CalendarEventHUD::startCountdown() {
  remainingMs_ = S::kAutoDismiss.count();
  lastTick_ = timing::Clock::current().now();
  countdown_ = timing::Clock::current().repeating(S::kCountdownTick, [this] { countdownTick(); });
}

void CalendarEventHUD::countdownTick() {
  const QDateTime now = timing::Clock::current().now();
  const qint64 step = lastTick_.msecsTo(now);
  // Moved on before the hover test, so time spent under the pointer is not charged at the first
  // tick after it leaves.
  lastTick_ = now;
  // Time under the pointer does not count.
  if (view_->isHovering()) return;
  remainingMs_ -= step;
  if (remainingMs_ > 0) return;
  // The last step can overshoot: 400 ms left less a 500 ms step gives -100. Zero keeps
  // dismissProgress() from going negative.
  remainingMs_ = 0;
  countdown_.cancel();
  consoleLine(kLog + QStringLiteral("Auto-dismissed"));
  dismiss();
}

}  // namespace runner
