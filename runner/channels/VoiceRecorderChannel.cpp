/*
 * Records the default input into a file the app names, and answers each call with a success or an
 * error code. A start has its path checked on the main thread; a coroutine then asks the sound
 * server for problems, builds and starts the recorder on the sound server's thread, and hands it
 * to the channel back on the main thread. Accepted starts and all stops raise one shared counter.
 * A coroutine that finds the counter moved on gives up, so a late start cannot bring back a
 * recording the app has already stopped or replaced.
 */
#include "runner/channels/VoiceRecorderChannel.h"

#include "runner/channels/ChannelArguments.h"
#include "runner/recording/AudioFileRecorder.h"
#include "runner/support/RunnerLog.h"

#include "platform/audio_devices/SoundServerProbe.h"
#include "platform/audio_devices/SoundServerThread.h"

#include "engine/ChannelNames.h"

#include <QDir>
#include <QFileInfo>

namespace runner {

namespace {

// AAC, 44.1 kHz mono at 128 kbit/s, for every recording.
constexpr AudioFileRecorder::Settings kVoiceSettings{44100, 1, 128000};

void logFinished(bool successfully, const std::optional<QString>& error) {
  consoleLine(QStringLiteral("🎙️ Recording finished successfully: ") +
              (successfully ? QStringLiteral("true") : QStringLiteral("false")));
  if (error) consoleLine(QStringLiteral("❌ Recording encoding error: ") + *error);
}

}  // namespace

VoiceRecorderChannel::VoiceRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                           platform::capture::PulseConnection& soundServer)
    : MethodChannelHandler(messenger, engine::channels::kVoiceRecorder, QStringLiteral("🎙️ Voice recorder method called: ")),
      soundServer_(soundServer) {
  setUnimplementedLine(QStringLiteral("⚠️ Unimplemented voice recorder method: "));
  addMethod(QStringLiteral("startRecording"),
            [this](const engine::MethodCall& call, const engine::MethodResult& result) { startRecording(call, result); });
  addMethod(QStringLiteral("stopRecording"),
            [this](const engine::MethodCall&, const engine::MethodResult& result) { stopRecording(result); });
  addMethod(QStringLiteral("isRecording"),
            [this](const engine::MethodCall&, const engine::MethodResult& result) { isRecording(result); });
}

// Defaulted here because the header only declares AudioFileRecorder, and unique_ptr needs the full
// type to delete the recorder.
VoiceRecorderChannel::~VoiceRecorderChannel() = default;

void VoiceRecorderChannel::startRecording(const engine::MethodCall& call, const engine::MethodResult& result) {
  consoleLine(QStringLiteral("🎙️ Start recording requested"));
  const auto path = textArgument(call.arguments, "filePath");
  if (!path) {
    consoleLine(QStringLiteral("❌ Invalid arguments for startRecording"));
    result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("File path required"));
    return;
  }
  // A NUL would cut the name the file is made under; a relative path would
  // land in whatever folder the process runs in.
  if (path->contains(QChar(0)) || QDir::isRelativePath(*path)) {
    consoleLine(QStringLiteral("❌ Refused recording path (not an absolute file path)"));
    // This code lacks the final S of the one above, so a missing path and a refused one reach the
    // app as different codes.
    result.error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("File path must be absolute"));
    return;
  }
  consoleLine(QStringLiteral("📍 Recording to path: ") + *path);
  // The app picks the path; a file already there is replaced, but never silently.
  if (QFileInfo::exists(*path)) consoleLine(QStringLiteral("⚠️ Overwriting existing file: ") + *path);
  // Done only once the path has passed its checks, so a refused start leaves a running recording
  // alone. From here on the old recording is over, even if the new one fails to begin.
  audioRecorder_.reset();  // ends the previous file
  currentRecordingPath_ = *path;
  // The task can be dropped: a QCoro coroutine runs at once up to its first suspension and then
  // carries on by itself, so the request number is already taken when this returns.
  [[maybe_unused]] auto starting = startWhenServerAnswers(*path, result);
}

// Path and result are taken by value because the caller's references may be gone when the
// coroutine resumes. Each way out that finds the channel alive answers the result once.
QCoro::Task<> VoiceRecorderChannel::startWhenServerAnswers(QString path, engine::MethodResult result) {
  // For example, a start takes number 1 and a stop then raises the counter to 2. The stop answers
  // NO_RECORDING, as no recorder is held yet, and the start later sees 1 against 2 and answers
  // RECORDING_FAILED.
  const quint64 request = ++requests_;
  const std::weak_ptr<int> alive = lifetime_;
  auto soundServerProblemCall = platform::audio_devices::soundServerProblem(soundServer_);
  const std::optional<QString> problem = co_await soundServerProblemCall;
  // Tested after each wait, before any member is read: the weak pointer expires with lifetime_,
  // and from then on "this" must not be used.
  if (alive.expired()) co_return;
  if (problem) {
    consoleLine(QStringLiteral("❌ Recording setup error: ") + *problem);
    // Only the latest request may clear the path; after a newer start it already holds that
    // start's file.
    if (request == requests_) currentRecordingPath_.reset();
    result.error(QStringLiteral("SETUP_FAILED"), QStringLiteral("Failed to setup recording"), *problem);
    co_return;
  }
  if (request != requests_) {
    // A stop or a newer start came while the server was asked.
    consoleLine(QStringLiteral("⚠️ Recording start superseded before it began"));
    result.error(QStringLiteral("RECORDING_FAILED"), QStringLiteral("Recording stopped before it started"));
    co_return;
  }
  // The input's lookup, the file's encoder (the media module the first time)
  // and the stream all may take long: off this thread, the recorder not yet
  // the channel's, so nothing here touches it meanwhile.
  struct Started {
    std::unique_ptr<AudioFileRecorder> recorder;
    QString setupError;
    bool recording = false;
    QString reason;
  };
  // The work captures the connection and a copy of the path, not "this", because the channel may
  // be destroyed while the other thread is busy.
  platform::capture::PulseConnection& sound = soundServer_;
  Started started = co_await platform::audio_devices::onSoundServerThread(sound, [&sound, path] {
    Started started;
    // The input first: a server that hangs there fails the start before
    // the file is made.
    if (!sound.microphoneSource(&started.reason) && !started.reason.isEmpty()) return started;
    // From here a reason can only come from record(). No recorder with an empty reason therefore
    // means that create() failed, while no recorder with a reason means that the input lookup did.
    started.reason.clear();
    started.recorder = AudioFileRecorder::create(sound, path, kVoiceSettings, &started.setupError);
    if (started.recorder) started.recording = started.recorder->record(&started.reason);
    return started;
  });
  if (alive.expired()) co_return;
  if (!started.recorder && started.reason.isEmpty()) {
    consoleLine(QStringLiteral("❌ Recording setup error: ") + started.setupError);
    result.error(QStringLiteral("SETUP_FAILED"), QStringLiteral("Failed to setup recording"), started.setupError);
    co_return;
  }
  // Asked again because the second wait leaves room for another stop or start too. Returning
  // destroys the new recorder with this frame, so it never becomes the channel's.
  if (request != requests_) {
    consoleLine(QStringLiteral("⚠️ Recording start superseded before it began"));
    result.error(QStringLiteral("RECORDING_FAILED"), QStringLiteral("Recording stopped before it started"));
    co_return;
  }
  if (started.recorder) started.recorder->setFinishHandler(&logFinished);
  audioRecorder_ = std::move(started.recorder);
  if (!started.recording) {
    consoleLine(QStringLiteral("❌ Failed to start recording"));
    if (started.reason.isEmpty()) {
      result.error(QStringLiteral("RECORDING_FAILED"), QStringLiteral("Failed to start recording"));
    } else {
      result.error(QStringLiteral("RECORDING_FAILED"), QStringLiteral("Failed to start recording"),
                   platform::audio_devices::soundServerFailure(started.reason));
    }
    co_return;
  }
  consoleLine(QStringLiteral("✅ Recording started successfully"));
  result.success();
}

void VoiceRecorderChannel::stopRecording(const engine::MethodResult& result) {
  consoleLine(QStringLiteral("⏹️ Stop recording requested"));
  ++requests_;  // a start still asking the sound server does not begin
  if (!audioRecorder_) {
    consoleLine(QStringLiteral("❌ No active recording to stop"));
    result.error(QStringLiteral("NO_RECORDING"), QStringLiteral("No active recording"));
    return;
  }
  // The recorder is stopped before it is destroyed, and the path is taken out in the same go, so a
  // later stop cannot report this file again.
  audioRecorder_->stop();
  const auto path = std::exchange(currentRecordingPath_, std::nullopt);
  audioRecorder_.reset();
  consoleLine(QStringLiteral("✅ Recording stopped, file saved at: ") + path.value_or(QStringLiteral("unknown")));
  result.success(path ? QVariant(*path) : QVariant());
}

void VoiceRecorderChannel::isRecording(const engine::MethodResult& result) const {
  consoleLine(QStringLiteral("❓ Is recording check requested"));
  // Holding a recorder is not enough, since one whose record() failed is kept as well; the
  // recorder itself has the last word.
  result.success(audioRecorder_ && audioRecorder_->isRecording());
}

}  // namespace runner
