#pragma once

#include "RunnerLog.h"

#include "engine/EngineView.h"
#include "engine/MethodChannel.h"

#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QTimer;

namespace runner {

class ChannelDispatcher;
class MacRecorderManager;
class NativeDictationAudioCapture;
class RecordingHUD;
class SoundLevelStreamHandler;
class UpdaterBridge;

// The runner's main window: hosts the engine view that runs the app library
// and owns every channel handler between the runner and the app.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The channels registered by setupMethodChannels, in order, then the
  // updater's and the window-control channel.
  static const QStringList& channelNames();

  explicit MainWindow(engine::EngineView::Options engineOptions = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window's wake-up: loads the app and registers every channel.
  void awake();
  void setupSeamlessTitleBar();
  void setupMethodChannels(engine::EngineView& engine);
  void setupMethodChannel(engine::EngineView& engine);

  // Shows, raises and focuses the window.
  void showWindow();

  engine::EngineView* engineView() const { return engineView_; }

  // Fields, in the order the handlers of later channels use them.
  UnifiedLogger logger;
  std::unique_ptr<QObject> audioRecorder;
  std::optional<QString> currentRecordingPath;
  std::unique_ptr<RecordingHUD> screenRecordingHUD;
  std::unique_ptr<RecordingHUD> audioRecordingHUD;
  std::unique_ptr<MacRecorderManager> macRecorderManager;
  std::optional<engine::MethodChannel> windowControlChannel;
  std::optional<quint64> globalHotkeyMonitor;
  std::optional<quint64> localHotkeyMonitor;
  bool fnKeyPressed = false;
  QTimer* windowFocusTimer = nullptr;
  std::optional<QVariantMap> lastFocusedWindow;
  std::optional<engine::MethodChannel> macRecorderEventsChannel;
  std::unique_ptr<UpdaterBridge> updaterBridge;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  using Handler = void (MainWindow::*)(const engine::MethodCall&, const engine::MethodResult&);
  void registerMethodChannel(const engine::BinaryMessenger::Endpoint& messenger, const QString& name,
                             const QString& logPrefix, Handler handler);

  void handleUploadServiceCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleVoiceRecorderCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleNativeNotificationCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleMacRecorderCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleNativeUploadConfigCall(const engine::MethodCall&, const engine::MethodResult&);
  void handlePermissionsCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleScreenCaptureCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleWindowCollectionCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleRecordingRecoveryCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleNativeDictationAudioCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleMeetingDetectionCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleCalendarEventCall(const engine::MethodCall&, const engine::MethodResult&);
  void handleWindowControlMethod(const engine::MethodCall&, const engine::MethodResult&);

  void stopHotkeyMonitoring();

  engine::EngineView::Options engineOptions_;
  engine::EngineView* engineView_ = nullptr;
  std::shared_ptr<SoundLevelStreamHandler> soundLevelHandler_;
  std::shared_ptr<NativeDictationAudioCapture> dictationCapture_;
  // One dispatcher per channel: each later feature adds its methods there.
  std::unique_ptr<QHash<QString, ChannelDispatcher>> dispatchers_;
};

}  // namespace runner
