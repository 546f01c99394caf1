// The network layer against a hostile server on loopback (the test kit's,
// in this process): for each case the time to its outcome (real, or on the
// app's virtual clock where the case is one of waiting) and the peak
// resident growth meanwhile, with what the outcome was. Cases: a streamed
// answer without end read by a busy window thread, a streamed answer held
// open by keep-alive comments, a streamed answer trickling a word a minute,
// a 15 MiB error answer, a REST answer without end, a stalled REST answer (its default deadline
// shortened to 2 s),
// a media download without end for a file of known size, and one that
// trickles a byte every 20 s. `uptime`'s load is printed beside every figure.
#include "BenchProcStats.h"
#include "HostileServer.h"
#include "OffscreenBench.h"
#include "TestWait.h"

#include "config.h"
#include "features/sharing/MediaDownload.h"
#include "services/ApiClient.h"
#include "services/ApiHttpClient.h"
#include "services/StreamingPost.h"
#include "timing/VirtualClock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using testsupport::HostileServer;
using namespace std::chrono_literals;

// Past this the server stops: a client that caps nothing shows as "runaway".
constexpr qint64 kRunaway = 2LL * 1024 * 1024 * 1024;

struct VirtualTime {
  timing::VirtualClock clock;
  VirtualTime() { timing::Clock::setCurrent(&clock); }
  ~VirtualTime() { timing::Clock::setCurrent(nullptr); }
};

app::ApiClient& api() {
  static app::ApiClient* client = [] {
    qputenv("AUTH_BASE_URL_V2", "http://127.0.0.1:9/v2");
    qputenv("REMOTE_CONFIG_URL", "http://127.0.0.1:9/none.json");
    QCoro::waitFor(app::Config::initialize());
    return new app::ApiClient();
  }();
  return *client;
}

struct Measure {
  qint64 baseKb = 0;
  QElapsedTimer real;
  Measure() {
    bench::resetPeak();
    baseKb = bench::statusKb("VmRSS:");
    real.start();
  }
  void report(benchmark::State& state, const HostileServer& server, double outcome, double virtualSeconds = 0) const {
    state.counters["ms"] = double(real.elapsed());
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["peak_MiB"] = double(bench::statusKb("VmHWM:") - baseKb) / 1024;
    state.counters["sent_MiB"] = double(server.bytesSent()) / (1024 * 1024);
    state.counters["outcome"] = outcome;  // the case's own code, below
    state.counters["load1"] = bench::loadAverage();
  }
};

std::function<QByteArray(qint64)> endless(const HostileServer& server, QByteArray piece) {
  return [&server, piece](qint64) { return server.bytesSent() > kRunaway ? QByteArray() : piece; };
}

QByteArray chunkedHead(const QByteArray& type) { return HostileServer::head(200, type, "Transfer-Encoding: chunked"); }

app::StreamingPost::Request streamTo(const HostileServer& server) {
  app::StreamingPost::Request r;
  r.path = server.url(QStringLiteral("/stream"));
  r.withToken = false;
  r.json = QJsonObject{{"prompt", "p"}};
  return r;
}

// outcome: the StreamingPost error (0 none, 1 transport, 2 decoding, 3 idle, 4 too large, 5 aborted, 6 deadline).
void BM_StreamEndlessBusyReader(benchmark::State& state) {
  for (auto _ : state) {
    HostileServer server;
    server.serve({chunkedHead("text/plain"), {}, endless(server, HostileServer::chunk(QByteArray(64 * 1024, 'x')))});
    Measure m;
    app::StreamingPost post(api(), streamTo(server));
    QObject::connect(&post, &app::StreamingPost::textReceived, [](const QString&) { QThread::msleep(5); });
    const auto outcome = QCoro::waitFor(post.run());
    m.report(state, server, double(outcome.error));
  }
}

void streamHeldOpen(benchmark::State& state, const QByteArray& first, const QByteArray& keepAlive,
                    std::chrono::seconds every) {
  for (auto _ : state) {
    VirtualTime time;
    HostileServer server;
    server.serve({chunkedHead("text/event-stream"), HostileServer::chunk(first)});
    Measure m;
    app::StreamingPost post(api(), streamTo(server));
    post.start();
    std::chrono::seconds passed{0};
    while (!post.isEnded() && passed < 1h) {
      time.clock.advance(every);
      passed += every;
      server.write(HostileServer::chunk(keepAlive));
      testsupport::waitUntil([&] { return post.isEnded(); }, 5);
    }
    m.report(state, server, post.isEnded() ? double(post.outcome().error) : -1, double(passed.count()));
  }
}

void BM_StreamKeepAliveComments(benchmark::State& state) { streamHeldOpen(state, "data: {}\n\n", ": ping\n\n", 1s); }
void BM_StreamWordAMinute(benchmark::State& state) { streamHeldOpen(state, "data: a\n\n", "data: b\n\n", 60s); }

void BM_StreamErrorBody15MiB(benchmark::State& state) {
  for (auto _ : state) {
    HostileServer server;
    constexpr qint64 body = 15 * 1024 * 1024;
    const QByteArray piece(1024 * 1024, 'e');
    server.serve({HostileServer::head(500, "text/plain", "Content-Length: " + QByteArray::number(body)), {},
                  [piece](qint64 n) { return n < body / piece.size() ? piece : QByteArray(); }});
    Measure m;
    app::StreamingPost post(api(), streamTo(server));
    qint64 text = 0;
    QObject::connect(&post, &app::StreamingPost::textReceived, [&text](const QString& piece) { text += piece.size(); });
    QCoro::waitFor(post.run());
    m.report(state, server, double(text) / 1024);  // outcome: KiB of error text handed on
  }
}

// outcome: 0 an answer, 1 a failure.
QCoro::Task<> fetchInto(app::ApiHttpClient& client, std::optional<int>& outcome) {
  try {
    app::ApiRequest request;
    request.path = QStringLiteral("/files/1");
    co_await client.fetch(request);
    outcome = 0;
  } catch (const std::exception&) {
    outcome = 1;
  }
}

void BM_RestEndless(benchmark::State& state) {
  for (auto _ : state) {
    HostileServer server;
    server.serve({chunkedHead("application/json"), HostileServer::chunk("["),
                  endless(server, HostileServer::chunk(QByteArray(1024 * 1024, ' ')))});
    app::ApiHttpClient client(server.url(QString()));
    Measure m;
    std::optional<int> outcome;
    auto task = fetchInto(client, outcome);
    testsupport::waitUntil([&] { return outcome.has_value(); }, 120000);
    m.report(state, server, outcome.value_or(-1));
  }
}

// The default deadline runs on the system's time: shortened to 2 s here.
void BM_RestStall(benchmark::State& state) {
  app::ApiHttpClient::setDefaultTimeout(2s);
  for (auto _ : state) {
    HostileServer server;
    server.serve({chunkedHead("application/json"), HostileServer::chunk("[")});
    app::ApiHttpClient client(server.url(QString()));
    Measure m;
    std::optional<int> outcome;
    auto task = fetchInto(client, outcome);
    testsupport::waitUntil([&] { return outcome.has_value(); }, 60000);
    m.report(state, server, outcome.value_or(-1));
  }
  app::ApiHttpClient::setDefaultTimeout(app::ApiHttpClient::kDefaultTimeout);
}

// outcome: 0 saved, 1 cancelled, 2 failed.
QCoro::Task<> downloadInto(app::MediaDownload& download, std::optional<app::MediaDownload::Result>& result) {
  result = co_await download.run();
}

void BM_MediaEndless10MB(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir dir;
    HostileServer server;
    server.serve({chunkedHead("video/mp4"), {}, endless(server, HostileServer::chunk(QByteArray(256 * 1024, 'v')))});
    Measure m;
    auto* download = new app::MediaDownload(QUrl(server.url(QStringLiteral("/r.mp4"))), dir.filePath("r.mp4"), 10'000'000);
    std::optional<app::MediaDownload::Result> result;
    auto task = downloadInto(*download, result);
    testsupport::waitUntil([&] { return result.has_value(); }, 120000);
    m.report(state, server, result ? double(result->outcome) : -1);
    delete download;
  }
}

void BM_MediaByteEvery20s(benchmark::State& state) {
  for (auto _ : state) {
    VirtualTime time;
    QTemporaryDir dir;
    HostileServer server;
    server.serve({HostileServer::head(200, "video/mp4", "Content-Length: 10000000"), "v"});
    Measure m;
    auto* download = new app::MediaDownload(QUrl(server.url(QStringLiteral("/r.mp4"))), dir.filePath("r.mp4"), 10'000'000);
    std::optional<app::MediaDownload::Result> result;
    auto task = downloadInto(*download, result);
    server.waitForRequests(1);
    std::chrono::seconds passed{0};
    while (!result && passed < 2h) {
      time.clock.advance(20s);
      passed += 20s;
      server.write("v");
      testsupport::waitUntil([&] { return result.has_value(); }, 5);
    }
    m.report(state, server, result ? double(result->outcome) : -1, double(passed.count()));
    delete download;
  }
}

BENCHMARK(BM_StreamEndlessBusyReader)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamKeepAliveComments)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamWordAMinute)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamErrorBody15MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestEndless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestStall)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaEndless10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaByteEvery20s)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
