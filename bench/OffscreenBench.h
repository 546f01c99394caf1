#pragma once

// What the widget benchmarks share: an offscreen application that runs the
// program's benchmarks, and the calling thread's CPU time.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

namespace offscreenbench {

// `withApplication` runs once the application is made, before the first benchmark.
inline int run(int argc, char** argv, const std::function<void()>& withApplication = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (withApplication) withApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// User and kernel time of the calling thread, in milliseconds.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace offscreenbench
