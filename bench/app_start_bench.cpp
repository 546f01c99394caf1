// Whole-program start-up: from starting the real Vantrel (offscreen, against
// the fake service, signed in) to the first frame of the library window,
// with no start-up cache and with a warm one from an earlier run, beside two
// yardsticks started the same way: a plain list window that draws what the
// library's first frame draws (menus, header, 50 text rows, an avatar), and a
// bare Qt window that draws nothing.
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "services/SecureStorageService.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

const QString kRoot = testsupport::sourceDir();
const QString kFirstFrame = QStringLiteral("🖼️ First library frame");

// The fake service on a free loopback port, for the whole benchmark run.
class FakeServiceProcess {
 public:
  FakeServiceProcess() {
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {kRoot + "/tests/fake_service/server.py", "--host", "127.0.0.1", "--port", "0", "--seed", "demo",
                    "--exit-on-stdin-eof"});
    process_.waitForStarted(5000);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < 20000 && !out.contains('\n')) {
      process_.waitForReadyRead(100);
      out += process_.readAllStandardOutput();
    }
    const int at = out.indexOf("port=");
    if (at >= 0) root_ = QStringLiteral("http://127.0.0.1:") + QString::fromUtf8(out.mid(at + 5).trimmed());
  }
  ~FakeServiceProcess() {
    process_.closeWriteChannel();
    process_.waitForFinished(3000);
  }
  const QString& root() const { return root_; }

 private:
  QProcess process_;
  QString root_;
};

FakeServiceProcess& fakeService() {
  static FakeServiceProcess service;
  return service;
}

// Signed in as a user is: the token that the service's sign-in gave, with
// its expiry, in the keyring, read at start. Without a keyring the
// configuration's development token stands in (which the app also writes to
// the keyring, a cost a user's start does not have).
bool g_tokenInKeyring = false;

std::optional<QString> signInToken() {
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(fakeService().root() + QStringLiteral("/v2/account/login")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setTransferTimeout(10000);
  const QByteArray body = R"({"email": "demo@vantrel.test", "password": "demo-password"})";
  std::unique_ptr<QNetworkReply> reply(network.post(request, body));
  QCoro::waitFor(qCoro(reply.get()).waitForFinished());
  const QString token = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("token").toString();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

void storeTokenInKeyring() {
  const std::optional<QString> token = signInToken();
  const std::optional<QDateTime> expiry = token ? app::ApiClient::decodeTokenExpiry(*token) : std::nullopt;
  if (!token || !expiry) return;
  app::SecureStorageService keychain(platform::SecureStore::system());
  g_tokenInKeyring = QCoro::waitFor(keychain.write(QStringLiteral("token"), *token)) &&
                     QCoro::waitFor(keychain.write(QStringLiteral("token_expiry"), QString::number(expiry->toMSecsSinceEpoch())));
}

QProcessEnvironment environmentFor(const QTemporaryDir& home) {
  const QString root = fakeService().root();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VANTREL_INSTANCE_SOCKET", home.filePath("vantrel.sock"));
  for (const auto& [name, path] : std::initializer_list<std::pair<const char*, const char*>>{
           {"AUTH_BASE_URL_V2", "/v2"}, {"AUTH_BASE_URL_V1", "/v1"}, {"WEB_URL", "/web"}, {"GEMINI_PROXY_URL", "/ai"},
           {"REMOTE_CONFIG_URL", "/remote-config.json"}, {"SENTRY_DSN", "/sentry"}, {"INTERNET_PROBE_URL", "/health"}}) {
    env.insert(name, root + path);
  }
  env.insert("SENTRY_ENVIRONMENT", "development");
  env.insert("UPDATE_FEED_URL", "");
  if (g_tokenInKeyring) {
    env.remove("DEV_VANTREL_TOKEN");
  } else {
    env.insert("DEV_VANTREL_TOKEN", "demo-token");
  }
  return env;
}

// A home folder where the permissions onboarding was already seen.
std::unique_ptr<QTemporaryDir> freshHome() {
  auto home = std::make_unique<QTemporaryDir>();
  auto preferences = app::Preferences::open(QDir(home->filePath("data")).filePath("Vantrel/Vantrel/preferences"));
  preferences->setBool("permissions_onboarding_complete", true);
  return home;
}

// One line of the program's output and when it arrived, in ms from the start.
struct TimedLine {
  double ms;
  QString text;
};

// What the program had spent and loaded when its first frame came: CPU time
// (which load does not stretch as it does the wall time) and shared libraries.
struct AtFirstFrame {
  double mainThreadCpuMs = 0;
  double processCpuMs = 0;
  int libraries = 0;
  // First touches of memory: each costs a trap, dear in a virtual machine.
  double minorFaults = 0;
};

// The fields of a /proc stat line after the command's closing parenthesis.
QList<QByteArray> statFields(const QString& statPath) {
  QFile file(statPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray stat = file.readAll();
  return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// utime + stime of a /proc stat line, in ms: its 12th and 13th fields.
double cpuMsOf(const QList<QByteArray>& fields) {
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

AtFirstFrame atFirstFrame(qint64 pid) {
  AtFirstFrame at;
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  // The main thread's time on a CPU in ns (schedstat), where stat counts 10 ms ticks.
  QFile schedstat(proc + QStringLiteral("/task/%1/schedstat").arg(pid));
  if (schedstat.open(QIODevice::ReadOnly)) at.mainThreadCpuMs = schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
  if (at.mainThreadCpuMs == 0) at.mainThreadCpuMs = cpuMsOf(statFields(proc + QStringLiteral("/task/%1/stat").arg(pid)));
  const QList<QByteArray> process = statFields(proc + QStringLiteral("/stat"));
  at.processCpuMs = cpuMsOf(process);
  if (process.size() > 7) at.minorFaults = process[7].toDouble();
  QFile maps(proc + QStringLiteral("/maps"));
  if (maps.open(QIODevice::ReadOnly)) {
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const qsizetype slash = line.indexOf('/');
      if (slash >= 0 && line.contains(".so")) files.insert(line.mid(slash));
    }
    at.libraries = int(files.size());
    // The list itself, for reading what start-up loads; only with VANTREL_BENCH_MAPS=1.
    if (qEnvironmentVariableIntValue("VANTREL_BENCH_MAPS") == 1) {
      QList<QByteArray> sorted(files.begin(), files.end());
      std::sort(sorted.begin(), sorted.end());
      std::printf("---- %d libraries of pid %lld at the first frame\n", int(sorted.size()), pid);
      for (const QByteArray& file : sorted) std::printf("  %s\n", file.constData());
    }
  }
  return at;
}

// Milliseconds from the start of the program to its first library frame; none on time-out.
// `lines`, when given, gets every line up to that frame with its arrival time.
std::optional<double> timeToFirstLibraryFrame(const QTemporaryDir& home,
                                              const QString& program = QStringLiteral("/../bin/Vantrel"),
                                              const QStringList& arguments = {},
                                              std::vector<TimedLine>* lines = nullptr,
                                              AtFirstFrame* at = nullptr) {
  QProcess app;
  app.setProcessEnvironment(environmentFor(home));
  app.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  // The program of the same build: <build>/bin beside <build>/bench.
  // VANTREL_BENCH_WRAP (lines run only): a command that starts the program, a
  // profiler say; its process's figures are then the wrapper's.
  const QStringList wrap = qEnvironmentVariable("VANTREL_BENCH_WRAP").split(u' ', Qt::SkipEmptyParts);
  if (lines && !wrap.isEmpty()) {
    app.start(wrap.first(), wrap.mid(1) + QStringList{QCoreApplication::applicationDirPath() + program} + arguments);
  } else {
    app.start(QCoreApplication::applicationDirPath() + program, arguments);
  }
  std::optional<double> elapsed;
  QString out;
  if (app.waitForStarted(5000)) {
    while (clock.elapsed() < 30000 && app.state() == QProcess::Running) {
      app.waitForReadyRead(5);
      if (lines) {
        while (app.canReadLine()) lines->push_back({double(clock.nsecsElapsed()) / 1e6, QString::fromUtf8(app.readLine()).trimmed()});
        if (!lines->empty() && lines->back().text.contains(kFirstFrame)) out = kFirstFrame;
      } else {
        out += QString::fromUtf8(app.readAll());
      }
      if (out.contains(kFirstFrame)) {
        elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (at) *at = atFirstFrame(app.processId());
        break;
      }
    }
  }
  ::kill(pid_t(app.processId()), SIGTERM);
  app.waitForFinished(5000);
  return elapsed;
}

std::optional<double> bareWindowMs() {
  auto home = freshHome();
  return timeToFirstLibraryFrame(*home, QStringLiteral("/bench_bare_window"));
}

// The plain list window's avatar: a PNG file like a cached picture.
const QString& avatarFile() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.filePath(QStringLiteral("avatar.png"));
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(QColor(90, 120, 200));
    picture.save(file, "PNG");
    return file;
  }();
  return path;
}

std::optional<double> plainListWindowMs(AtFirstFrame* at = nullptr) {
  auto home = freshHome();
  return timeToFirstLibraryFrame(*home, QStringLiteral("/bench_plain_list_window"), {avatarFile()}, nullptr, at);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each run is paired with both yardsticks started right before it, so the
// ratios hold while the machine's load drifts; the counters are the medians.
void run(benchmark::State& state, bool warmCache) {
  if (fakeService().root().isEmpty()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  std::vector<double> overPlainList;
  std::vector<double> overBare;
  std::vector<double> mainCpu, plainMainCpu, processCpu, libraries, plainLibraries, faults, plainFaults;
  for (auto _ : state) {
    state.PauseTiming();
    auto home = freshHome();
    if (warmCache && !timeToFirstLibraryFrame(*home)) {
      state.SkipWithError("the warm-up run did not reach the library");
      return;
    }
    AtFirstFrame plainAt;
    const std::optional<double> plainList = plainListWindowMs(&plainAt);
    plainLibraries.push_back(plainAt.libraries);
    plainFaults.push_back(plainAt.minorFaults);
    plainMainCpu.push_back(plainAt.mainThreadCpuMs);
    const std::optional<double> bare = bareWindowMs();
    state.ResumeTiming();
    AtFirstFrame at;
    const std::optional<double> ms = timeToFirstLibraryFrame(*home, QStringLiteral("/../bin/Vantrel"), {}, nullptr, &at);
    mainCpu.push_back(at.mainThreadCpuMs);
    processCpu.push_back(at.processCpuMs);
    libraries.push_back(at.libraries);
    faults.push_back(at.minorFaults);
    if (!ms || !bare || !plainList) {
      state.SkipWithError("no frame within 30 s");
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
    overPlainList.push_back(*ms / *plainList);
    overBare.push_back(*ms / *bare);
  }
  if (overBare.empty()) return;
  state.counters["x_plain_list"] = median(overPlainList);
  state.counters["main_thread_cpu_ms"] = median(mainCpu);
  state.counters["plain_list_main_thread_cpu_ms"] = median(plainMainCpu);
  state.counters["process_cpu_ms"] = median(processCpu);
  state.counters["libraries_at_first_frame"] = median(libraries);
  state.counters["plain_list_libraries"] = median(plainLibraries);
  state.counters["minor_faults"] = median(faults);
  state.counters["plain_list_minor_faults"] = median(plainFaults);
  state.counters["x_bare_window"] = median(overBare);
}

void BM_BareQtWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
    const std::optional<double> ms = bareWindowMs();
    if (!ms) {
      state.SkipWithError("the bare window showed no frame within 30 s");
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
  }
}

void BM_PlainListWindow(benchmark::State& state) {
  for (auto _ : state) {
    const std::optional<double> ms = plainListWindowMs();
    if (!ms) {
      state.SkipWithError("the plain list window showed no frame within 30 s");
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
  }
}

void BM_StartToFirstLibraryFrame_NoCache(benchmark::State& state) { run(state, false); }

// The marks of one warm start, in ms from the program's start: the median of
// 9 runs of each. The runner marks the first two, the app the others. The
// data load starts once the window's first frame is painted (t3_1); t3_2
// after it says whether the token read waited for the keychain; t3_3 is the
// library's screen built, before its first paint.
void BM_WarmStartTimeline(benchmark::State& state) {
  const std::vector<std::pair<const char*, QString>> marks = {
      {"t1_application_ms", QStringLiteral("🚀 Vantrel application created")},
      {"t2_app_library_ms", QStringLiteral("📦 App library loaded")},
      {"t3_first_step_ms", QStringLiteral("▶️ Start-up step: ")},
      {"t3_1_data_load_ms", QStringLiteral("🔄 Initializing app data")},
      {"t3_2_token_read_ms", QStringLiteral("🔐 Using token from secure storage")},
      {"t3_3_library_built_ms", QStringLiteral("📱 Showing ResponsiveLibraryLayout")},
      {"t4_first_frame_ms", kFirstFrame},
  };
  std::vector<std::vector<double>> at(marks.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto home = freshHome();
    if (!timeToFirstLibraryFrame(*home)) {
      state.SkipWithError("the warm-up run did not reach the library");
      return;
    }
    state.ResumeTiming();
    std::vector<TimedLine> lines;
    const std::optional<double> ms = timeToFirstLibraryFrame(*home, QStringLiteral("/../bin/Vantrel"), {}, &lines);
    if (!ms) {
      state.SkipWithError("no frame within 30 s");
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
    for (size_t i = 0; i < marks.size(); ++i) {
      const auto found = std::find_if(lines.begin(), lines.end(),
                                      [&](const TimedLine& line) { return line.text.contains(marks[i].second); });
      if (found != lines.end()) at[i].push_back(found->ms);
    }
  }
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!at[i].empty()) state.counters[marks[i].first] = median(at[i]);
  }
}
BENCHMARK(BM_WarmStartTimeline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// The output lines of a first and a warm run with their arrival times, for
// reading where the time goes; only with VANTREL_BENCH_LINES=1.
void BM_WarmStartLines(benchmark::State& state) {
  for (auto _ : state) {
    auto home = freshHome();
    for (const char* run : {"no start-up cache", "warm"}) {
      std::vector<TimedLine> lines;
      timeToFirstLibraryFrame(*home, QStringLiteral("/../bin/Vantrel"), {}, &lines);
      std::printf("---- %s\n", run);
      for (const TimedLine& line : lines) std::printf("%8.1f  %s\n", line.ms, qPrintable(line.text.left(150)));
    }
  }
}
void BM_StartToFirstLibraryFrame_WarmCache(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PlainListWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_StartToFirstLibraryFrame_NoCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_StartToFirstLibraryFrame_WarmCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIntValue("VANTREL_BENCH_LINES") == 1) {
    benchmark::RegisterBenchmark("BM_WarmStartLines", BM_WarmStartLines)->Iterations(1);
  }
  storeTokenInKeyring();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
