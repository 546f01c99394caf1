#pragma once

#include "engine/BinaryMessenger.h"
#include "features/voice_recorder/AudioSession.h"
#include "features/voice_recorder/RecorderRuntimeState.h"
#include "native/SoundLevelClient.h"
#include "native/VoiceRecorderClient.h"
#include "services/models/File.h"
#include "utils/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class LocalRecordingsService;

// The app's client of the runner's voice recorder: records the microphone
// to an M4A file in the app's private temporary folder, turns the runner's
// level events into a steady stream of kLevelCount values, and on a stop
// keeps a local copy and uploads the file into the library. Every owner
// builds its own. The audio-session set-up starts at construction and runs
// beside the first calls (a start that comes first activates the session
// itself). Timers run on the app clock. UI thread only.
class AudioService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLevelCount = 120;
  static constexpr double kSilentLevel = -60.0;  // decibels of full scale
  static constexpr int kSessionAttempts = 3;
  static constexpr std::chrono::milliseconds kSessionRetryStep{500};  // n × step after attempt n
  static constexpr std::chrono::milliseconds kPausedRepeat{50};
  static constexpr std::chrono::milliseconds kLevelReconnectDelay{500};
  static constexpr double kEffectVolume = 0.5;
  static constexpr const char* kStartSound = "assets/sounds/start.mp3";
  static constexpr const char* kStopSound = "assets/sounds/stop.mp3";
  static constexpr const char* kContentType = "audio/x-m4a";

  using SessionSource = std::function<std::unique_ptr<AudioSession>()>;
  // The finalised file; raises when the upload failed.
  using Upload = std::function<QCoro::Task<File>(QString contentType, QString fileName, QString path,
                                                 QString folderId, QString teamId)>;
  using EffectPlayer = std::function<void(const QString& asset, double volume)>;

  struct Services {
    SessionSource session;  // default: the Linux session, which cannot fail
    Upload upload;          // default: FileUploadHelper on `api`
    ApiClient* api = nullptr;  // the default upload's client; none: that upload fails and the file is kept
    // none: no local copy is kept, the recording stays where the runner left it.
    LocalRecordingsService* localRecordings = nullptr;
  };

  // How a stop ended. Only `uploaded` has a library file; the others keep
  // the recording on disk where `path` and `localCopy` say.
  struct StopOutcome {
    enum class Kind { stopFailed, noFile, uploaded, uploadFailed };
    Kind kind = Kind::noFile;
    std::optional<File> file;
    std::optional<QString> path;       // the runner's file
    std::optional<QString> localCopy;  // the copy under the local recordings
  };

  explicit AudioService(const engine::BinaryMessenger::Endpoint& messenger, Services services,
                        QObject* parent = nullptr);
  ~AudioService() override;

  // Permission, session and level stream; false when the microphone is not
  // granted or the recorder failed. Raises MicrophoneInUseException.
  QCoro::Task<bool> initRecorder();
  // Records to "<temporary folder>/<fileName>.m4a". Raises
  // MicrophoneInUseException or an AppException whose text says why.
  QCoro::Task<> startRecording(QString fileName);
  QCoro::Task<StopOutcome> stopRecording(QString folderId, QString teamId);
  // None when the file is missing or the upload failed.
  QCoro::Task<std::optional<File>> uploadAudioFile(QString path, QString teamId, QString folderId);
  // Both raise the runner's refusal as NativeCallError; then nothing changed.
  QCoro::Task<> pauseRecording();
  QCoro::Task<> resumeRecording();
  // Stops the runner and deletes the file; a refused stop keeps the file.
  QCoro::Task<> cancelRecording();
  // The default (neither) when the runner cannot tell.
  QCoro::Task<RecorderRuntimeState> getRecorderRuntimeState();
  // None when the runner cannot tell (a failed or unknown call, or an answer
  // that is not a map): a caller then keeps what it knows.
  QCoro::Task<std::optional<RecorderRuntimeState>> queryRecorderRuntimeState();
  // Exactly one entry: "microphone".
  QCoro::Task<QMap<QString, bool>> getPermissionStatuses();
  void playSoundEffect(const QString& asset);
  // Stops the levels for good; later calls push nothing.
  void dispose();

  bool sessionActive() const { return sessionActive_; }
  bool levelsWanted() const { return levelsWanted_; }
  bool isDisposed() const { return disposed_; }
  bool isPausedLevelTimerRunning() const { return pausedLevelTimer_.isActive(); }
  const std::optional<QString>& currentRecordingPath() const { return currentRecordingPath_; }
  const std::optional<QList<double>>& lastLevels() const { return lastLevels_; }
  // True once the background session set-up has ended, either way.
  bool sessionSetupFinished() const { return sessionSetupFinished_; }

  // One level event as kLevelCount values: numbers in order (others
  // dropped), cut or filled with silence; none (a silent frame) for
  // anything but a list, or a list without a number.
  static std::optional<QList<double>> normalizeLevels(const QVariant& event);
  static QList<double> silentFrame();
  // "1:30pm Monday, 5 January 2026" for a local time.
  static QString recordingName(const QDateTime& localTime);
  // Tests hear the effects through a player of their own; empty restores the speaker.
  static void setEffectPlayer(EffectPlayer player);

 signals:
  // Each list has kLevelCount values.
  void levelsChanged(const QList<double>& levels);

 private:
  QCoro::Task<> initAudioSession();
  void reinitializeAudioSession();
  bool canActivateAudioSession();
  void setupSoundLevelStream();
  void onLevelEvent(const QVariant& event);
  void onLevelError(const QString& error);
  void push(const QList<double>& levels);
  void deactivateSession(const char* failureLine);

  const engine::BinaryMessenger::Endpoint& messenger_;
  Services services_;
  VoiceRecorderClient recorder_;
  SoundLevelClient levelClient_;
  std::unique_ptr<AudioSession> session_;
  std::optional<QString> currentRecordingPath_;
  std::optional<QList<double>> lastLevels_;
  bool sessionActive_ = false;
  bool levelsWanted_ = false;
  bool levelsPaused_ = false;
  bool disposed_ = false;
  bool sessionSetupFinished_ = false;
  ClockTimer pausedLevelTimer_;
  ClockTimer reconnectTimer_;
};

}  // namespace app
