/*
 * Hosts the engine view in a top-level window and routes the app's channel calls to one dispatcher
 * per channel. The constructor only prepares state; awake must follow, because the channels are
 * registered on the messenger of the view it creates. A call then goes from the channel's handler
 * to a small member function, which finds the dispatcher by channel name and lets it pick the
 * method or answer not-implemented. The two event channels get stream handler objects instead.
 */
#include "MainWindow.h"

#include "CalendarEventNativeService.h"
#include "ChannelDispatcher.h"
#include "MacRecorderManager.h"
#include "MeetingDetectionService.h"
#include "NativeDictationAudioCapture.h"
#include "NativeDictationAudioStreamHandler.h"
#include "RecordingHUD.h"
#include "SoundLevelStreamHandler.h"
#include "UpdaterBridge.h"

#include "engine/EventChannel.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace runner {

namespace {
// These strings are half of a contract with the app, which must use the same text. Those of the
// method channels are also keys into dispatchers_, so a registration and its handler function must
// use the same constant.
const QString kUploadService = QStringLiteral("io.vantrel.app.upload_service");
const QString kVoiceRecorder = QStringLiteral("io.vantrel.app.voice_recorder/record");
const QString kSoundLevel = QStringLiteral("io.vantrel.app.voice_recorder/sound_level");
const QString kNativeNotification = QStringLiteral("io.vantrel.app.native_notification");
const QString kMacRecorder = QStringLiteral("io.vantrel.app.mac_recorder");
const QString kNativeUploadConfig = QStringLiteral("io.vantrel.app.native_upload_config");
const QString kPermissions = QStringLiteral("io.vantrel.app.permissions");
const QString kScreenCapture = QStringLiteral("io.vantrel.app.screen_capture");
const QString kWindowCollection = QStringLiteral("vantrel/window_collection");
const QString kRecordingRecovery = QStringLiteral("io.vantrel.app.recording_recovery");
const QString kNativeDictationAudio = QStringLiteral("io.vantrel.app.native_dictation_audio");
const QString kNativeDictationAudioStream = QStringLiteral("io.vantrel.app.native_dictation_audio_stream");
const QString kMeetingDetection = QStringLiteral("io.vantrel.app.meeting_detection");
const QString kCalendarEvents = QStringLiteral("io.vantrel.app.calendar_events");
const QString kMacRecorderEvents = QStringLiteral("io.vantrel.app.mac_recorder_events");
const QString kWindowControl = QStringLiteral("io.vantrel.app/window_control");
}  // namespace

const QStringList& MainWindow::channelNames() {
  // Filled on the first call, so don't call it from another file's static initialiser: the
  // constants above may not be constructed by then.
  static const QStringList names = {
      kUploadService,     kVoiceRecorder,        kSoundLevel,
      kNativeNotification, kMacRecorder,         kNativeUploadConfig,
      kPermissions,       kScreenCapture,        kWindowCollection,
      kRecordingRecovery, kNativeDictationAudio, kNativeDictationAudioStream,
      kMeetingDetection,  kCalendarEvents,       kMacRecorderEvents,
      QString::fromLatin1(UpdaterBridge::kChannelName), kWindowControl};
  return names;
}

// The options are stored because the view is not built before awake. The hash sits behind a
// pointer so that the header can do with a forward declaration of ChannelDispatcher.
MainWindow::MainWindow(engine::EngineView::Options engineOptions, QWidget* parent)
    : QWidget(parent),
      logger(QString::fromLatin1(kRunnerLogSubsystem), QStringLiteral("MainWindow")),
      engineOptions_(std::move(engineOptions)),
      dispatchers_(std::make_unique<QHash<QString, ChannelDispatcher>>()) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Vantrel"));
  // The frame the window opens with; the app library sets its own size rules.
  resize(1200, 800);
}

// Defined here and not in the header because the unique_ptr members need the full types to delete
// what they hold.
MainWindow::~MainWindow() { stopHotkeyMonitoring(); }

// Meant to run once per window: every run creates a new view and layout, and a QWidget takes only
// one layout.
void MainWindow::awake() {
  engineView_ = new engine::EngineView(engineOptions_);
  // Remembered so that adding the view does not leave the window at another size; without a resize
  // in between, this is the constructor's 1200 by 800.
  const QRect frame = geometry();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the view to the layout makes it a child of the window, so Qt deletes it with the window
  // and engineView_ must not be deleted by hand.
  layout->addWidget(engineView_);
  setGeometry(frame);
  setupSeamlessTitleBar();
  // Plug-ins of the toolkit are linked in; there is nothing to register.
  setupMethodChannels(*engineView_);
  setupMethodChannel(*engineView_);
}

void MainWindow::setupSeamlessTitleBar() {
  // On Linux the window manager draws the title bar; the content runs edge to
  // edge below it and paints its own background.
  setAttribute(Qt::WA_StyledBackground, true);
  // Keeps Qt from filling the widget with its palette colour first.
  setAutoFillBackground(false);
}

// Ties a channel name to a member function. Indexing the hash inserts an empty dispatcher for a
// new name and keeps one that is already there, so methods added earlier survive. The lambda holds
// a bare this, so calls may arrive only while the window lives.
void MainWindow::registerMethodChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                       const QString& name, const QString& logPrefix, Handler handler) {
  engine::MethodChannel channel(messenger, name);
  (*dispatchers_)[name];
  channel.setMethodCallHandler([this, logPrefix, handler](const engine::MethodCall& call,
                                                           const engine::MethodResult& result) {
    // An empty prefix turns this line off for a channel, as the recorder channel does below.
    if (!logPrefix.isEmpty()) consoleLine(logPrefix + call.method);
    (this->*handler)(call, result);
  });
}

// Keep the order in step with channelNames(), which lists the same channels.
void MainWindow::setupMethodChannels(engine::EngineView& engine) {
  consoleLine(QStringLiteral("🔧 MainWindow: Setting up method channels..."));
  const auto& m = engine.runnerMessenger();

  registerMethodChannel(m, kUploadService, QStringLiteral("📱 macOS: Upload service method called: "),
                        &MainWindow::handleUploadServiceCall);
  registerMethodChannel(m, kVoiceRecorder, QStringLiteral("🎙️ macOS: Voice recorder method called: "),
                        &MainWindow::handleVoiceRecorderCall);
  // The member keeps the handler reachable for the window after the event channel has received it.
  soundLevelHandler_ = std::make_shared<SoundLevelStreamHandler>();
  engine::EventChannel(m, kSoundLevel).setStreamHandler(soundLevelHandler_);
  registerMethodChannel(m, kNativeNotification,
                        QStringLiteral("🔔 macOS: Native notification method called: "),
                        &MainWindow::handleNativeNotificationCall);
  registerMethodChannel(m, kMacRecorder, QString(), &MainWindow::handleMacRecorderCall);
  registerMethodChannel(m, kNativeUploadConfig,
                        QStringLiteral("⚙️ macOS: Native upload config method called: "),
                        &MainWindow::handleNativeUploadConfigCall);
  registerMethodChannel(m, kPermissions, QStringLiteral("🔒 macOS: Permissions method called: "),
                        &MainWindow::handlePermissionsCall);
  registerMethodChannel(m, kScreenCapture, QStringLiteral("🖥️ macOS: Screen capture method called: "),
                        &MainWindow::handleScreenCaptureCall);
  registerMethodChannel(m, kWindowCollection,
                        QStringLiteral("🪟 macOS: Window collection method called: "),
                        &MainWindow::handleWindowCollectionCall);
  registerMethodChannel(m, kRecordingRecovery,
                        QStringLiteral("🔄 macOS: Recording recovery method called: "),
                        &MainWindow::handleRecordingRecoveryCall);
  // Must exist before the stream handler below is built, since that takes the pointer in its
  // constructor; window and stream so work on one capture object.
  dictationCapture_ = std::make_shared<NativeDictationAudioCapture>();
  registerMethodChannel(m, kNativeDictationAudio,
                        QStringLiteral("🎤 Native dictation audio method called: "),
                        &MainWindow::handleNativeDictationAudioCall);
  engine::EventChannel(m, kNativeDictationAudioStream)
      .setStreamHandler(std::make_shared<NativeDictationAudioStreamHandler>(dictationCapture_));
  registerMethodChannel(m, kMeetingDetection,
                        QStringLiteral("🎯 macOS: Meeting detection method called: "),
                        &MainWindow::handleMeetingDetectionCall);
  // A second channel object on the same name, kept for the direction from runner to app. The
  // service is one per process, so a later window's channel replaces this one.
  MeetingDetectionService::shared().methodChannel = engine::MethodChannel(m, kMeetingDetection);
  registerMethodChannel(m, kCalendarEvents, QStringLiteral("📅 macOS: Calendar event method called: "),
                        &MainWindow::handleCalendarEventCall);
  // Handed to the shared calendar service in the same way, replacing an earlier channel.
  CalendarEventNativeService::shared().methodChannel = engine::MethodChannel(m, kCalendarEvents);
  // Runner-to-app only: no handler, so the engine answers the app's calls
  // here with not-implemented.
  macRecorderEventsChannel = engine::MethodChannel(m, kMacRecorderEvents);

  // The bridge gets the same messenger and carries its own channel name, so the updater has no
  // dispatcher here.
  updaterBridge = std::make_unique<UpdaterBridge>(m);
  consoleLine(QStringLiteral("✅ MainWindow: Method channels set up successfully"));
}

void MainWindow::setupMethodChannel(engine::EngineView& engine) {
  engine::MethodChannel channel(engine.runnerMessenger(), kWindowControl);
  (*dispatchers_)[kWindowControl];
  // A QPointer turns null when the window is destroyed, so a late call gets not-implemented
  // instead of reaching a dead object.
  QPointer<MainWindow> weak(this);
  channel.setMethodCallHandler([weak](const engine::MethodCall& call, const engine::MethodResult& result) {
    if (weak) {
      weak->handleWindowControlMethod(call, result);
    } else {
      result.notImplemented();
    }
  });
  // Copied into the field so that the channel stays reachable after this method returns.
  windowControlChannel = channel;
}

// show comes first because raising and activating act on a visible window; this also brings back a
// window that closeEvent has hidden.
void MainWindow::showWindow() {
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing never ends the process: the window hides and waits to be shown.
  event->ignore();
  // Qt leaves a widget visible when its close event is ignored, so it has to be hidden here.
  // close() therefore returns false for this window.
  hide();
}

// Forgets both monitor ids. Resetting an empty optional does nothing, so a call before the
// destructor's own is harmless.
void MainWindow::stopHotkeyMonitoring() {
  globalHotkeyMonitor.reset();
  localHotkeyMonitor.reset();
}

// Uses the names call and result of the function around it, so each handler must name its
// parameters exactly so. A method that was not added to the channel's dispatcher ends in
// not-implemented, as does every method while the dispatcher is empty.
#define VANTREL_DISPATCH(channelName)                             \
  (*dispatchers_)[channelName].dispatch(call, result)

// This and the handlers below exist because registerMethodChannel takes a member function pointer.
// New methods belong in the channel's dispatcher, not in these bodies.
void MainWindow::handleUploadServiceCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kUploadService);
}
void MainWindow::handleVoiceRecorderCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kVoiceRecorder);
}
void MainWindow::handleNativeNotificationCall(const engine::MethodCall& call,
                                              const engine::MethodResult& result) {
  VANTREL_DISPATCH(kNativeNotification);
}
void MainWindow::handleMacRecorderCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kMacRecorder);
}
void MainWindow::handleNativeUploadConfigCall(const engine::MethodCall& call,
                                              const engine::MethodResult& result) {
  VANTREL_DISPATCH(kNativeUploadConfig);
}
void MainWindow::handlePermissionsCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kPermissions);
}
void MainWindow::handleScreenCaptureCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kScreenCapture);
}
void MainWindow::handleWindowCollectionCall(const engine::MethodCall& call,
                                            const engine::MethodResult& result) {
  VANTREL_DISPATCH(kWindowCollection);
}
void MainWindow::handleRecordingRecoveryCall(const engine::MethodCall& call,
                                             const engine::MethodResult& result) {
  VANTREL_DISPATCH(kRecordingRecovery);
}
void MainWindow::handleNativeDictationAudioCall(const engine::MethodCall& call,
                                                const engine::MethodResult& result) {
  VANTREL_DISPATCH(kNativeDictationAudio);
}
void MainWindow::handleMeetingDetectionCall(const engine::MethodCall& call,
                                            const engine::MethodResult& result) {
  VANTREL_DISPATCH(kMeetingDetection);
}
void MainWindow::handleCalendarEventCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  VANTREL_DISPATCH(kCalendarEvents);
}
// Called through the lambda in setupMethodChannel, which has no log prefix, so these calls leave
// no console line.
void MainWindow::handleWindowControlMethod(const engine::MethodCall& call,
                                           const engine::MethodResult& result) {
  VANTREL_DISPATCH(kWindowControl);
}

#undef VANTREL_DISPATCH

}  // namespace runner
