// The tray under a state push every second while the meeting service is
// slow (every answer 2 s late) or failing (503): the time from a push to the
// icon and to the rebuilt menu, how many meeting requests a minute that makes,
// and how many are in flight at once. Targets: the icon within one frame
// (16 ms), at most one meeting request in flight. The service is
// tests/fake_service/server.py, started here. Run inside scripts/with-test-env.sh.
#include "BenchFakeService.h"
#include "config.h"
#include "features/desktop_integration/SystemTray.h"
#include "features/meetings/MeetingService.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPushes = 30;  // one a second

struct World {
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  QNetworkAccessManager control;
};

QByteArray controlCall(World& w, const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
  QNetworkRequest request(QUrl(w.root + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = w.control.sendCustomRequest(request, verb, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray answer = reply->readAll();
  reply->deleteLater();
  return answer;
}

World& world() {
  static World* made = [] {
    auto* w = new World;
    w->root = bench::startFakeService(w->service);
    return w;
  }();
  return *made;
}

// Times what the tray hands to the icon and the menu.
class TimedComponent : public app::TrayComponent {
 public:
  void setIcon(const QString&) override { iconAt = clock.nsecsElapsed(); }
  void setMenu(const app::TrayMenu&) override { menuAt = clock.nsecsElapsed(); }
  void popUpContextMenu() override {}
  void destroy() override {}
  QElapsedTimer clock;
  qint64 iconAt = -1;
  qint64 menuAt = -1;
};

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void pushes(benchmark::State& state, const QByteArray& fault) {
  World& w = world();
  controlCall(w, "DELETE", QStringLiteral("/__control/faults"));
  controlCall(w, "POST", QStringLiteral("/__control/faults"), fault);
  auto preferences = app::Preferences::inMemory();
  app::MeetingService meetings{app::ApiClient::processKeychain()};
  TimedComponent* component = nullptr;
  int inFlight = 0;
  int maxInFlight = 0;
  int requests = 0;
  app::SystemTray::Dependencies d;
  d.makeComponent = [&component]() -> std::unique_ptr<app::TrayComponent> {
    auto made = std::make_unique<TimedComponent>();
    made->clock.start();
    component = made.get();
    return made;
  };
  d.preferences = preferences.get();
  d.isSignedIn = [] { return app::ApiClient::instance().initializeToken(); };
  d.fetchMeetings = [&]() -> QCoro::Task<app::MeetingEventsResponse> {
    ++requests;
    maxInFlight = std::max(maxInFlight, ++inFlight);
    try {
      auto fetch = meetings.getFocusOnlineEvents();
      app::MeetingEventsResponse response = co_await fetch;
      --inFlight;
      co_return response;
    } catch (...) {
      --inFlight;
      throw;
    }
  };
  d.exit = [](int) {};

  std::vector<double> iconMs;
  std::vector<double> menuMs;
  double seconds = 0;
  for (auto _ : state) {
    app::SystemTray tray(std::move(d));
    auto starting = tray.initialize();
    runFor(2500);
    QElapsedTimer span;
    span.start();
    for (int i = 0; i < kPushes; ++i) {
      const qint64 before = component->clock.nsecsElapsed();
      auto push = tray.setScreenRecordingMode(i % 2 == 0);
      // Both are set before the push returns to the caller's event loop, or never.
      iconMs.push_back(component->iconAt >= before ? double(component->iconAt - before) / 1e6 : 1e9);
      menuMs.push_back(component->menuAt >= before ? double(component->menuAt - before) / 1e6 : 1e9);
      runFor(1000);
    }
    seconds = double(span.elapsed()) / 1000.0;
    runFor(2500);  // the last answer
  }
  state.counters["icon_ms_p50"] = percentile(iconMs, 0.5);
  state.counters["icon_ms_max"] = percentile(iconMs, 1.0);
  state.counters["menu_ms_max"] = percentile(menuMs, 1.0);
  state.counters["requests_per_min"] = seconds > 0 ? double(requests) * 60.0 / seconds : 0;
  state.counters["max_in_flight"] = maxInFlight;
  controlCall(w, "DELETE", QStringLiteral("/__control/faults"));
}

void BM_PushesWithSlowService(benchmark::State& state) {
  pushes(state, R"({"method": "GET", "path": "/v2/meeting/me/events/focus", "delay_ms": 2000})");
}

void BM_PushesWithFailingService(benchmark::State& state) {
  pushes(state, R"({"method": "GET", "path": "/v2/meeting/me/events/focus", "status": 503})");
}

// Slow and failing: every build retries, so this is where requests could pile up.
void BM_PushesWithSlowFailingService(benchmark::State& state) {
  pushes(state, R"({"method": "GET", "path": "/v2/meeting/me/events/focus", "delay_ms": 2000, "status": 503})");
}

BENCHMARK(BM_PushesWithSlowService)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PushesWithFailingService)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PushesWithSlowFailingService)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
