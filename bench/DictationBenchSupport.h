#pragma once

// What the dictation benchmarks share: the fake service started from the
// source tree with the configuration and a signed-in REST client pointed at
// it, a scripted clean-up answer, and event loops that run for a while.
#include "BenchFakeService.h"
#include "config.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"

#include "features/dictation/DictationProvider.h"
#include "tests/support/RecordingFakes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <memory>

namespace dictationbench {

struct World {
  QTemporaryDir dir;
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  std::unique_ptr<app::ApiClient> api;
};

inline void post(const QString& url, const QByteArray& json) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network.post(request, json);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  reply->deleteLater();
}

// Starts the service (once per process) and scripts `answer` for the clean-up route.
inline World* startWorld(const QByteArray& answer) {
  auto* w = new World;
  app::Preferences::setShared(w->preferences.get());
  w->root = bench::startFakeService(w->service, QStringLiteral("demo"));
  w->api = std::make_unique<app::ApiClient>();
  QCoro::waitFor(w->api->initializeToken());
  post(w->root + QStringLiteral("/__control/dictations/answer"), answer);
  return w;
}

inline void runUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!done()) std::abort();
}

inline void runFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Key release to paste, once per iteration: the activation and `speak` are
// not timed; `stop` (the release) until the runner's paste is. The worst
// time beyond `fixedMs` (the waits the road is made of) is the counter `name`.
inline void measureReleaseToPaste(benchmark::State& state, app::DictationProvider& dictation,
                                  const recordingtest::FakeRecordingRunner& runner,
                                  const std::function<QCoro::Task<>()>& stop, const std::function<void()>& speak,
                                  int fixedMs, const char* name) {
  double beyond = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QCoro::waitFor(dictation.activateDictationMode(true));
    runUntil([&] { return dictation.isListening(); });
    speak();
    const int pastes = runner.count(QStringLiteral("globalPaste"));
    state.ResumeTiming();
    QElapsedTimer release;
    release.start();
    auto stopping = stop();
    runUntil([&] { return runner.count(QStringLiteral("globalPaste")) > pastes; });
    const qint64 ms = release.elapsed();
    state.PauseTiming();
    beyond = std::max(beyond, double(ms - fixedMs));
    runUntil([&] { return stopping.isReady() && !dictation.isDictationModeActive(); });
    state.ResumeTiming();
  }
  state.counters[name] = beyond;
}

// An offscreen application running the benchmarks of this program.
inline int runBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace dictationbench
