/*
 * Runs one recording's floating window: a clock while recording, then the progress, end or failure
 * of its upload. The owner's calls, the upload notifications and the clock's ticks change the same
 * few fields (elapsed_, processing_, upload_), and refresh() passes these to the view. Showing and
 * hiding the window are queued on context_, so they run after the caller has returned and are
 * dropped if the panel is destroyed first. Delayed hides run through the same hide() that the
 * owner calls.
 */
#include "runner/hud/RecordingHUDPanel.h"

#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDStyle.h"
#include "runner/hud/RecordingHUDView.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/Clock.h"

#include <QMessageBox>
#include <QPushButton>

namespace runner {

namespace S = HUDStyle::recording;

namespace {

QString kindName(RecordingType type) {
  switch (type) {
    case RecordingType::dictation:
      return QStringLiteral("dictation");
    case RecordingType::screenRecording:
      return QStringLiteral("screenRecording");
    case RecordingType::audioRecording:
      return QStringLiteral("audioRecording");
  }
  return {};
}

// Only a value that already is a string counts: a missing key gives an invalid variant and a
// number is not converted, so both return nullopt.
std::optional<QString> textOf(const QVariantMap& info, const char* key) {
  const QVariant value = info.value(QLatin1String(key));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

}  // namespace

RecordingHUDPanel::RecordingHUDPanel(RecordingType type, RunnerSettings& settings, UploadNotificationCenter* notifications)
    : type_(type), settings_(settings), panel_(std::make_unique<HUDFloatingPanel>()), view_(new RecordingHUDView) {
  panel_->setObjectName(QStringLiteral("recordingHUD"));
  panel_->setWindowTitle(QStringLiteral("Recording"));
  panel_->setContent(view_);
  panel_->resize(QSizeF(S::kPanelWidth, S::kPanelHeight).toSize());
  panel_->setCardShape(view_->cardRect(), HUDStyle::kContainerRadius);
  // These callbacks capture this object, while the view belongs to the window, which can outlive
  // it during the last fade. The destructor therefore clears them before it hands the window over.
  view_->onStop = [this] {
    consoleLine(QStringLiteral("🎯 RecordingHUD: Stop button pressed"));
    if (!processing_) requestStop();
  };
  view_->onClose = [this] {
    consoleLine(QStringLiteral("🎯 RecordingHUD: Close button pressed"));
    if (!processing_) askToStop();
  };
  view_->onMinimize = [this] {
    consoleLine(QStringLiteral("🎯 RecordingHUD: Minimize button pressed"));
    // Window managers may leave a tool window as it is.
    panel_->showMinimized();
  };
  panel_->onCloseRequest = [this] { closeRequested(); };
  refresh();
  if (notifications) {
    notificationsConnection_ = QObject::connect(notifications, &UploadNotificationCenter::posted, context_.get(),
                                                [this](const QString& name, const QVariantMap& info) {
                                                  handleNotification(name, info);
                                                });
  }
  restorePosition();
}

RecordingHUDPanel::~RecordingHUDPanel() {
  QObject::disconnect(notificationsConnection_);
  // The dialog is a child of the window, so without this it could stay open during the fade. The
  // pointer is null, and the delete does nothing, when no dialog is open.
  delete confirmation_.data();
  // The owner drops a panel right after hiding it: the hide still saves the
  // frame, and the window still fades out.
  if (hidePending_) savePosition();
  view_->onStop = nullptr;
  view_->onClose = nullptr;
  view_->onMinimize = nullptr;
  // Must stay last: it gives the window away, and saving the frame above still needs panel_.
  HUDFloatingPanel::retire(std::move(panel_), S::kFade, S::kFadeScale, QEasingCurve::InQuad);
}

QString RecordingHUDPanel::positionKey(RecordingType type) {
  switch (type) {
    case RecordingType::dictation:
      return QStringLiteral("DictationHUDPosition");
    case RecordingType::screenRecording:
      return QStringLiteral("ScreenRecordingHUDPosition");
    case RecordingType::audioRecording:
      return QStringLiteral("AudioRecordingHUDPosition");
  }
  return {};
}

void RecordingHUDPanel::show(std::optional<qint64> recordingStartTimeMs) {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Showing HUD for %1, visible: %2")
                  .arg(kindName(type_), panel_->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
  // Kept in a member and read when the fade-in reports its end, so a second show() before then
  // makes the clock start from the newer time.
  pendingStartTimeMs_ = recordingStartTimeMs;
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        placeTopRight();
        panel_->showAnimated(S::kFade, S::kFadeScale, QEasingCurve::InQuad, [this] { startClock(pendingStartTimeMs_); });
      },
      Qt::QueuedConnection);
}

void RecordingHUDPanel::hide() {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Hiding HUD for %1...").arg(kindName(type_)));
  stopClock();
  // The clock stops at once but the window goes later. The flag marks that gap, so that the
  // destructor can save the frame if the queued part never runs.
  hidePending_ = true;
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        hidePending_ = false;
        savePosition();
        panel_->hideAnimated(S::kFade, S::kFadeScale, QEasingCurve::InQuad);
      },
      Qt::QueuedConnection);
}

void RecordingHUDPanel::updateRecordingState(bool recording) {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Updating recording state: %1 for %2")
                  .arg(recording ? QStringLiteral("true") : QStringLiteral("false"), kindName(type_)));
  if (recording) {
    // No start time is passed, so the clock counts from zero again.
    startClock(std::nullopt);
  } else {
    stopClock();
  }
}

void RecordingHUDPanel::showUploadProgress() {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Showing upload progress"));
  processing_ = true;
  // No figure until the upload has one: the parts still to go are known
  // only once the recording's files are finished.
  upload_ = HUDUploadState::uploading();
  stopClock();
  // The queued refresh reads the fields when it runs, so it shows the state of that moment, not
  // the one at this call.
  QMetaObject::invokeMethod(context_.get(), [this] { refresh(); }, Qt::QueuedConnection);
}

void RecordingHUDPanel::hideUploadProgress() {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Hiding processing progress"));
  processing_ = false;
  QMetaObject::invokeMethod(context_.get(), [this] { refresh(); }, Qt::QueuedConnection);
}

void RecordingHUDPanel::completeUpload() {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Processing completed, closing HUD"));
  hideUploadProgress();
  // Has a timer of its own, because finishOnItsOwn() takes an active hideAfterUploaded_ to mean
  // that the upload's end is being shown.
  hideAfterComplete_ = timing::Clock::current().singleShot(S::kHideAfterComplete, [this] { hide(); });
}

void RecordingHUDPanel::showFinishingProgress(double fraction) {
  // Idle, finishing and an upload without a figure let the fraction through, so this display can
  // still take over after showUploadProgress(). An upload at 0.1, a completed one or a failed one
  // keeps its place.
  if (upload_.kind != HUDUploadState::Kind::idle && upload_.kind != HUDUploadState::Kind::finishing &&
      !(upload_.kind == HUDUploadState::Kind::uploading && !upload_.progress)) {
    return;  // the upload has begun to say how far it is
  }
  processing_ = true;
  upload_ = HUDUploadState::finishing(fraction);
  stopClock();
  refresh();
}

bool RecordingHUDPanel::finishOnItsOwn() {
  using Kind = HUDUploadState::Kind;
  // A completed upload keeps the hide timer it already has; the other two cases get one below. In
  // any other state the answer is false and hiding stays with the owner.
  const bool ending = upload_.kind == Kind::completed && hideAfterUploaded_.isActive();
  const bool awaited = trackingFileId && (upload_.kind == Kind::uploading || upload_.kind == Kind::finishing);
  const bool failing = upload_.kind == Kind::failed;
  if (!ending && !awaited && !failing) return false;
  leaving_ = true;
  stopClock();
  if (awaited) {
    // This is the longest wait. If the upload ends or fails within these 10 s,
    // handleNotification() puts its own shorter delay into the same timer.
    hideAfterUploaded_ = timing::Clock::current().singleShot(S::kUploadEndWait, [this] { hide(); });
  } else if (failing) {
    hideAfterUploaded_ = timing::Clock::current().singleShot(S::kHideAfterFailed, [this] { hide(); });
  }
  return true;
}

bool RecordingHUDPanel::tracks(const QVariantMap& userInfo) const {
  // Only the upload of this recording: a notification of another upload
  // session, or of one that cannot be told apart, is not this panel's.
  const std::optional<QString> fileId = textOf(userInfo, "fileId");
  return fileId && trackingFileId && *fileId == *trackingFileId;
}

void RecordingHUDPanel::handleNotification(const QString& name, const QVariantMap& userInfo) {
  if (name == QLatin1String(kMacUploadProgressUpdated)) {
    const QVariant progress = userInfo.value(QStringLiteral("progress"));
    const auto typeId = progress.typeId();
    const bool numeric = typeId == QMetaType::Double || typeId == QMetaType::Float || typeId == QMetaType::Int ||
                         typeId == QMetaType::LongLong || typeId == QMetaType::UInt || typeId == QMetaType::ULongLong;
    if (!numeric || !tracks(userInfo)) return;
    // Only progress is held back while the clock runs; completion and failure below are not.
    if (recording_) {
      consoleLine(QStringLiteral("🎯 RecordingHUD: Ignoring upload progress while recording is active"));
      return;
    }
    // A first 0 leaves the display without a figure. Once there is one, even a finishing fraction
    // of 0.6, a 0 is taken as a real value and shown.
    const double fraction = progress.toDouble();
    // The engine says 0 while it does not know how many parts there are.
    if (fraction > 0 || upload_.progress) upload_ = HUDUploadState::uploading(fraction);
    refresh();
    consoleLine(QStringLiteral("🎯 RecordingHUD: Upload progress updated: ") + view_->percentText());
  } else if (name == QLatin1String(kMacUploadCompleted)) {
    if (!tracks(userInfo)) return;
    consoleLine(QStringLiteral("🎯 RecordingHUD: Upload completed"));
    upload_ = HUDUploadState::completed();
    refresh();
    hideAfterUploaded_ = timing::Clock::current().singleShot(S::kHideAfterUploaded, [this] { hide(); });
  } else if (name == QLatin1String(kMacUploadFailed)) {
    if (!tracks(userInfo)) return;
    const QString error = textOf(userInfo, "error").value_or(QStringLiteral("Unknown error"));
    consoleLine(QStringLiteral("🎯 RecordingHUD: Upload failed: ") + error);
    upload_ = HUDUploadState::failed(error);
    refresh();
    // A failure normally stays on show until the owner acts. After finishOnItsOwn() the owner has
    // let go, so the panel must hide itself.
    if (leaving_) hideAfterUploaded_ = timing::Clock::current().singleShot(S::kHideAfterFailed, [this] { hide(); });
  }
}

void RecordingHUDPanel::startClock(std::optional<qint64> startTimeMs) {
  consoleLine(QStringLiteral("🎯 Starting recording timer"));
  tick_.cancel();
  recording_ = true;
  // The clock and the processing display exclude each other; clearing this also lets the stop and
  // close controls work again.
  processing_ = false;
  auto& clock = timing::Clock::current();
  if (!startTimeMs) consoleLine(QStringLiteral("🎯 Using current time as start time"));
  clockStart_ = startTimeMs ? QDateTime::fromMSecsSinceEpoch(*startTimeMs, Qt::UTC) : clock.now();
  // Set before the first tick, so a recording begun 65 s ago shows 01:05 at once. msecsTo()
  // compares instants, so the time zones of the two values do not matter.
  elapsed_ = double(clockStart_->msecsTo(clock.now())) / 1000.0;
  refresh();
  tick_ = clock.repeating(S::kTick, [this] { tick(); });
}

void RecordingHUDPanel::stopClock() {
  if (recording_ || tick_.isActive()) consoleLine(QStringLiteral("🎯 Stopping recording timer"));
  recording_ = false;
  tick_.cancel();
  clockStart_.reset();
}

void RecordingHUDPanel::tick() {
  if (!clockStart_) return;
  // Worked out from the start each time instead of adding a second per tick, so late ticks add up
  // to no error.
  elapsed_ = double(clockStart_->msecsTo(timing::Clock::current().now())) / 1000.0;
  refresh();
}

// A changed field reaches the screen only through this call.
void RecordingHUDPanel::refresh() { view_->setState(elapsed_, processing_, upload_); }

void RecordingHUDPanel::requestStop() {
  if (onStop) onStop();
}

void RecordingHUDPanel::askToStop() {
  // One dialog at a time: a further press does nothing while it is open. It deletes itself on
  // closing, which turns this pointer null and allows the next one.
  if (confirmation_) return;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stop Recording?"), QStringLiteral("Stop Recording?"),
                              QMessageBox::NoButton, panel_.get());
  box->setObjectName(QStringLiteral("stopRecordingConfirmation"));
  box->setInformativeText(QStringLiteral("Are you sure you want to stop the recording?"));
  QPushButton* stop = box->addButton(QStringLiteral("Stop Recording"), QMessageBox::AcceptRole);
  stop->setObjectName(QStringLiteral("confirmStopButton"));
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("cancelStopButton"));
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::buttonClicked, context_.get(), [this, stop](QAbstractButton* chosen) {
    if (chosen == stop) requestStop();
  });
  confirmation_ = box;
  // Returns at once, without waiting for an answer; that arrives through the connection above,
  // where any button but the stop one changes nothing.
  box->open();
}

void RecordingHUDPanel::closeRequested() {
  consoleLine(QStringLiteral("🎯 RecordingHUD: Close requested for ") + kindName(type_));
  if (processing_) {
    consoleLine(QStringLiteral("🎯 RecordingHUD: Close ignored - processing in progress"));
    return;
  }
  // The window part of hide() is only queued, so onClose runs before it. If the owner drops the
  // panel in response, hidePending_ is still set and the destructor saves the frame.
  hide();
  if (onClose) onClose();
}

void RecordingHUDPanel::placeTopRight() {
  const QScreen* screen = mainScreen();
  if (!screen) {
    consoleLine(QStringLiteral("❌ RecordingHUD: Could not get main screen"));
    return;
  }
  const QRect full = screen->geometry();
  // On a screen 1920 wide starting at 0, the left edge is 1920 - 200 - 20 = 1700 and the top 60.
  // Adding the screen's own x and y keeps this right for a screen that starts elsewhere.
  panel_->setGeometry(int(full.x() + full.width() - S::kPanelWidth - S::kRightGap), int(full.y() + S::kTopGap),
                      int(S::kPanelWidth), int(S::kPanelHeight));
}

void RecordingHUDPanel::savePosition() {
  const QString frame = frameText(panel_->frameInScreenSpace());
  settings_.setValue(positionKey(type_), frame);
  consoleLine(QStringLiteral("🎯 RecordingHUD: Position saved: ") + frame);
}

void RecordingHUDPanel::restorePosition() {
  const QRectF saved = frameFromText(settings_.string(positionKey(type_)).value_or(QString()));
  // A frame without a positive width and height counts as none saved, and the panel goes to its
  // default corner.
  if (saved.isEmpty()) {
    placeTopRight();
    return;
  }
  panel_->setFrameInScreenSpace(saved);
  consoleLine(QStringLiteral("🎯 RecordingHUD: Position restored: ") + frameText(saved));
}

}  // namespace runner
