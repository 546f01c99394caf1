// A runner without its window: the composition root, the termination signals
// and the quit sequence of main(), and a screen recording started at once.
// With "--start-services": the services' start of main() too.
// With "--slow-encode <ms>": the recording's file writer waits that long
// before each picture (screen) or sound block (audio only) it encodes.
// Prints "RECORDING" when the recording runs; the test then signals it.
// With "audio N": an audio-only recording instead, stopped by the program
// itself after N seconds as the app's Stop would, "RECORDED <ms> ms" (how
// long it ran) and "STOPPING" printed as the stop begins (the test signals
// it then).
// With "--longest-stop-limit <ms>": a quit waits no longer than that for the
// recording's stop, and then gives up on it.
// Usage: quit_on_signal_program <recording file> <settings file> [audio <seconds>] [--start-services]
//        [--slow-encode <ms>] [--longest-stop-limit <ms>]
#include "runner/recording/MacRecorderManager.h"
#include "runner/shell/QuitSequence.h"
#include "runner/shell/RunnerServices.h"
#include "runner/shell/TerminationSignals.h"
#include "runner/support/RunnerSettings.h"
#include "timing/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

QCoro::Task<> recordAudioThenStop(runner::Recorder& recorder, QString path, int seconds) {
  runner::RecordingStartRequest request;
  request.filePath = path;
  request.config = {{"recordingMode", "audio_only"}, {"includeSystemAudio", true}, {"includeMicrophone", true}};
  if (const auto error = co_await recorder.startMacRecording(request)) {
    std::fprintf(stdout, "START FAILED %s\n", qPrintable(error->description()));
    std::fflush(stdout);
    QCoreApplication::exit(2);
    co_return;
  }
  say("RECORDING\n");
  QElapsedTimer recorded;
  recorded.start();
  co_await timing::Clock::current().sleep(std::chrono::seconds(seconds));
  // On a loaded machine the timer may come late: how long it really ran.
  std::fprintf(stdout, "RECORDED %lld ms\n", static_cast<long long>(recorded.elapsed()));
  say("STOPPING\n");
  const runner::StopRecordingOutcome outcome = co_await recorder.stopMacRecording();
  say(std::holds_alternative<runner::StopRecordingResult>(outcome) ? "STOPPED\n" : "STOP FAILED\n");
}

QCoro::Task<> startRecording(runner::Recorder& recorder, QString path) {
  if (std::holds_alternative<runner::RecordingError>(recorder.selectScreenCaptureContent())) {
    std::fputs("NO DISPLAY\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(3);
    co_return;
  }
  runner::RecordingStartRequest request;
  request.filePath = path;
  request.config = {{"recordingMode", "screen_with_audio_and_mic"},
                    {"includeSystemAudio", true},
                    {"includeMicrophone", true}};
  if (const auto error = co_await recorder.startMacRecording(request)) {
    std::fprintf(stdout, "START FAILED %s\n", qPrintable(error->description()));
    std::fflush(stdout);
    QCoreApplication::exit(2);
    co_return;
  }
  std::fputs("RECORDING\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 64;
  runner::TerminationSignals::install(app);
  const QStringList arguments = app.arguments();
  runner::RunnerServices::EncodeHooks slow;
  if (const qsizetype at = arguments.indexOf(QStringLiteral("--slow-encode")); at > 0 && at + 1 < arguments.size()) {
    const unsigned long ms = arguments.at(at + 1).toULong();
    slow.beforeEachPicture = [ms] { QThread::msleep(ms); };
    slow.beforeEachBlock = [ms] { QThread::msleep(ms); };
  }
  runner::RunnerServices services(std::make_unique<runner::RunnerSettings>(QString::fromLocal8Bit(argv[2])),
                                  std::move(slow));
  runner::QuitSequence quit(services.recorder());
  if (const qsizetype at = arguments.indexOf(QStringLiteral("--longest-stop-limit")); at > 0 && at + 1 < arguments.size()) {
    quit.setLongestStopLimit(std::chrono::milliseconds(arguments.at(at + 1).toLongLong()));
  }
  quit.install(app);
  // The services' start, as main() has it after its first frame: the sweep
  // of what an earlier run left among them.
  if (arguments.contains(QStringLiteral("--start-services"))) services.start();
  const QString path = QString::fromLocal8Bit(argv[1]);
  const bool audio = argc >= 5 && qstrcmp(argv[3], "audio") == 0;
  const int seconds = audio ? QByteArray(argv[4]).toInt() : 0;
  QTimer::singleShot(0, &app, [&services, path, audio, seconds] {
    if (audio) {
      [[maybe_unused]] auto recording = recordAudioThenStop(services.recorder(), path, seconds);
    } else {
      [[maybe_unused]] auto started = startRecording(services.recorder(), path);
    }
  });
  return app.exec();
}
