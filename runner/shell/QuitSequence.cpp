#include "runner/shell/QuitSequence.h"

#include "runner/hud/HUDPromptSound.h"
#include "runner/recording/Recorder.h"
#include "runner/support/RunnerLog.h"
#include "timing/Clock.h"

#include "platform/secure_store/KeychainSecureStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace runner {

namespace {

QCoro::Task<> stopThen(Recorder& recorder, std::function<void(bool)> done) {
  auto stopMacRecordingCall = recorder.stopMacRecording();
  const StopRecordingOutcome outcome = co_await stopMacRecordingCall;
  done(std::holds_alternative<StopRecordingResult>(outcome));
}

}  // namespace

QuitSequence::QuitSequence(Recorder& recorder, std::function<void(int)> exitLoop, QObject* parent)
    : QObject(parent), recorder_(recorder), exitLoop_(std::move(exitLoop)) {}

void QuitSequence::install(QCoreApplication& app) { app.installEventFilter(this); }

bool QuitSequence::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    begin();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

std::chrono::milliseconds QuitSequence::stopLimit(std::chrono::milliseconds recordedLength) {
  const auto share = std::chrono::milliseconds(qint64(double(recordedLength.count()) * kStopShareOfLength));
  return std::min(kStopLimit + share, kLongestStopLimit);
}

void QuitSequence::armStopLimit() {
  stopWindow_ = std::min(stopLimit(recorder_.recordedLength()), longestStopLimit_);
  waitedForStop_ = std::chrono::milliseconds(0);
  waitForStop();
}

void QuitSequence::waitForStop() {
  const std::chrono::milliseconds window = std::min(stopWindow_, longestStopLimit_ - waitedForStop_);
  const std::uint64_t workBefore = recorder_.stopWorkDone();
  stopLimit_ = timing::Clock::current().singleShot(window, [this, window, workBefore] {
    waitedForStop_ += window;
    // A stop still writing is slow, not stuck: cut off, a local file would
    // be left without its index, to the next start's recovery.
    const bool working = recorder_.stopWorkDone() != workBefore || recorder_.isStopWriting();
    if (working && waitedForStop_ < longestStopLimit_) {
      consoleLine(QStringLiteral("⏳ The recording's stop is still writing after %1 s; waiting for it")
                      .arg(double(waitedForStop_.count()) / 1000.0));
      waitForStop();
      return;
    }
    // What a stop that does not end in time leaves (an uploading
    // recording's segment backup, a local recording's working copy) is
    // recovered at the next start.
    consoleLine(QStringLiteral("⚠️ The recording did not stop within %1 s; quitting (what it wrote is recovered at the next start)")
                    .arg(double(waitedForStop_.count()) / 1000.0));
    finish(0);
  });
}

void QuitSequence::begin() {
  if (running_) return;
  running_ = true;
  consoleLine(QStringLiteral("🛑 Quitting Vantrel"));
  QPointer<QuitSequence> self(this);
  if (recorder_.isStopping()) {
    // Ending now would leave the recording without its final file.
    consoleLine(QStringLiteral("🛑 Waiting for the recording's stop to finish before quitting"));
    armStopLimit();
    recorder_.whenStopped([self] {
      if (!self) return;
      consoleLine(QStringLiteral("✅ Recording stopped and saved before quitting"));
      self->finish(0);
    });
    return;
  }
  if (!recorder_.isRecording()) {
    finish(0);
    return;
  }
  consoleLine(QStringLiteral("🛑 Stopping the recording in progress before quitting"));
  armStopLimit();
  [[maybe_unused]] auto stopping = stopThen(recorder_, [self](bool stopped) {
    if (!self) return;
    consoleLine(stopped ? QStringLiteral("✅ Recording stopped and saved before quitting")
                        : QStringLiteral("⚠️ The recording stopped with an error before quitting"));
    self->finish(0);
  });
}

void QuitSequence::finish(int exitCode) {
  if (finished_) return;
  finished_ = true;
  stopLimit_.cancel();
  // exit(), not quit(): quit() would ask again.
  if (exitLoop_) {
    exitLoop_(exitCode);
  } else {
    QCoreApplication::exit(exitCode);
  }
}

void QuitSequence::endProcess(int exitCode) {
  // The other process-wide objects of ours, the app library's included, hold
  // memory only or write at each change (the preferences, the runner's
  // settings, the log's lines); the app's holders went with the application.
  // A transcode still running is cut off as the exit would cut it: its part
  // file is swept by the next one.
  platform::KeychainSecureStore::stopThread();
  HUDPromptSound::removeSoundFile();
  consoleLine(QStringLiteral("👋 Vantrel ended with code %1").arg(exitCode));
  std::fflush(nullptr);
  ::_exit(exitCode);
}

}  // namespace runner
