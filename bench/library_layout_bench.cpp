// The desktop sidebar under a large library: its list with N files (the
// first argument --files=N, 1,000 when absent) and 50 pending items: first
// build, an unchanged redraw, every file renamed, one new file at the top,
// and the 1 s recording tick that moves one pending row.
#include "OffscreenBench.h"
#include "config.h"
#include "engine/BinaryMessenger.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/HotkeyService.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"

#include <QApplication>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// main may change this before any benchmark runs. Pages and the World are built later, so they see
// the final count.
int fileCount = 1000;

// Resident memory in MiB, from the kernel's own count.
double residentMiB() {
  // The second field of statm is the resident page count. With 4 KiB pages, 25,600 of them give
  // 100 MiB. An unreadable file gives 0.
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

// Reports success without opening anything, so no benchmark can start a real browser.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return true; }
};

// The id depends on the index alone, so a suffix renames a file without making it another one:
// file 7 stays file_00007 whether or not " (edited)" follows its name.
app::File file(int i, const QString& suffix = QString()) {
  app::File f;
  f.id = QStringLiteral("file_%1").arg(i, 5, 10, QLatin1Char('0'));
  f.name = QStringLiteral("Weekly sync %1%2").arg(i).arg(suffix);
  f.size = 73400320;
  f.providerKey = QStringLiteral("recordings/file_%1.mp4").arg(i);
  f.duration = 1888.4;
  f.createdAt = app::IsoDateTime::fromQDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * i));
  return f;
}

// The new file takes index fileCount, the first one the others leave free. With 1,000 files it is
// file_01000, placed ahead of file_00000, and the page holds 1,001.
app::FileState page(const QString& suffix = QString(), bool withNewFile = false) {
  app::FileState state;
  state.status = app::RequestStatus::succeeded;
  if (withNewFile) state.data << file(fileCount, QStringLiteral(" (new)"));
  for (int i = 0; i < fileCount; ++i) state.data << file(i, suffix);
  state.hasMore = false;
  return state;
}

// Every state holder the sidebar reads. No team is selected, so the sidebar
// never loads anything from the network.
struct World {
  // The order matters: the shared preferences are set before the library asks for them, and the
  // API client exists before the services that take it.
  World() {
    app::Logger::setRootLevel(app::Logger::Level::off);
    preferences = app::Preferences::inMemory();
    app::Preferences::setShared(preferences.get());
    api = std::make_unique<app::ApiClient>();
    auth = std::make_unique<app::AuthService>(*api, browser, relay);
    teams = std::make_unique<app::TeamProvider>(*auth, *preferences);
    library = std::make_unique<app::LibraryProvider>(app::Preferences::shared(), api.get());
    settings = std::make_unique<app::SettingsProvider>(app::SettingsProvider::Services{.rest = *api});
    library->setFiles(page());
    for (int i = 0; i < 50; ++i) {
      app::PendingItem item;
      item.id = QStringLiteral("pending_%1").arg(i);
      item.type = app::PendingItemType::recording;
      item.displayName = QStringLiteral("Recording %1").arg(i);
      item.folderId = QStringLiteral("recents");
      // Only pending_0 is an active recording; the other 49 are failed. It is the row meant for
      // the duration tick.
      item.state = i == 0 ? app::PendingItemState::active : app::PendingItemState::failed;
      item.localBackupPath = QStringLiteral("/tmp/backup_%1.m4a").arg(i);
      library->addPendingItem(item);
    }
  }
  // This body runs before the members are destroyed, so the shared pointer is cleared while the
  // preferences still exist.
  ~World() { app::Preferences::setShared(nullptr); }

  // Dereferences pointers that the constructor body fills, so it may be called only on a finished
  // World.
  app::LibraryLayoutProviders providers() {
    return {*library, *teams, uploads, *settings, screen, audio, dictation, hotkeys, messenger.app(), *preferences, *api};
  }

  // Members are destroyed in reverse order, so the preferences, declared first, outlive every
  // holder built on them. Keep them and the API client ahead of their users.
  std::unique_ptr<app::Preferences> preferences;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  std::unique_ptr<app::ApiClient> api;
  std::unique_ptr<app::AuthService> auth;
  std::unique_ptr<app::TeamProvider> teams;
  std::unique_ptr<app::LibraryProvider> library;
  app::UploadProvider uploads;
  std::unique_ptr<app::SettingsProvider> settings;
  app::MacRecordingProvider screen{app::MacRecordingMode::screenWithAudio};
  app::MacRecordingProvider audio{app::MacRecordingMode::audioOnly};
  app::DictationProvider dictation{app::DictationProvider::Services{}};
  engine::BinaryMessenger messenger;
  // Its initializer uses the messenger, which must therefore stay declared above it.
  app::HotkeyService hotkeys{messenger.app()};
};

// Built on the first call, not at program start, so the command line has been read by then. All
// benchmarks share this one instance, so one that changes the files must put them back.
World& world() {
  static World w;
  return w;
}

// The events are processed here so that showing the window and its first layout fall outside the
// timed loops of the callers.
std::unique_ptr<app::DesktopSidebar> shownSidebar() {
  auto sidebar = std::make_unique<app::DesktopSidebar>(world().providers());
  sidebar->resize(280, 800);
  sidebar->show();
  QCoreApplication::processEvents();
  return sidebar;
}

void BM_SidebarFirstBuild(benchmark::State& state) {
  // Builds the shared World before timing starts; otherwise the first iteration would pay for it.
  world();
  double grown = 0;
  for (auto _ : state) {
    const double before = residentMiB();
    auto sidebar = std::make_unique<app::DesktopSidebar>(world().providers());
    benchmark::DoNotOptimize(sidebar->list());
    state.PauseTiming();
    // Overwritten on each pass, so the counter reports the last build. The reading, the teardown
    // and the leftover events all fall in the paused stretch.
    grown = residentMiB() - before;
    sidebar.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["list_MiB"] = grown;
}
BENCHMARK(BM_SidebarFirstBuild)->Unit(benchmark::kMillisecond);

void BM_SidebarRebuildUnchanged(benchmark::State& state) {
  auto sidebar = shownSidebar();
  // Nothing changes the library between passes, so each rebuild meets the data already shown.
  for (auto _ : state) sidebar->rebuild();
}
BENCHMARK(BM_SidebarRebuildUnchanged)->Unit(benchmark::kMicrosecond);

void BM_SidebarRebuildEveryFileRenamed(benchmark::State& state) {
  auto sidebar = shownSidebar();
  // Both pages are made before the loop, so building them is not timed. The World starts with the
  // plain names, so the first pass, which sets the renamed page, is already a real change.
  const app::FileState plain = page();
  const app::FileState renamed = page(QStringLiteral(" (edited)"));
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    world().library->setFiles(flip ? renamed : plain);  // notifies: the sidebar redraws
  }
  // After an odd number of passes the renamed page would remain, and later benchmarks would start
  // from it.
  world().library->setFiles(plain);
}
BENCHMARK(BM_SidebarRebuildEveryFileRenamed)->Unit(benchmark::kMillisecond);

void BM_SidebarOneNewFileAtTheTop(benchmark::State& state) {
  auto sidebar = shownSidebar();
  const app::FileState plain = page();
  const app::FileState grown = page(QString(), true);
  bool flip = false;
  // Passes alternate between 1,001 and 1,000 files at the default size, so the reported time
  // averages an insertion and a removal.
  for (auto _ : state) {
    flip = !flip;
    world().library->setFiles(flip ? grown : plain);  // the new file comes, then goes
  }
  world().library->setFiles(plain);
}
BENCHMARK(BM_SidebarOneNewFileAtTheTop)->Unit(benchmark::kMillisecond);

void BM_RecordingTickOnTheList(benchmark::State& state) {
  // Not named again, but it must stay alive: without it the tick would have no sidebar to update.
  auto sidebar = shownSidebar();
  qint64 seconds = 0;
  for (auto _ : state) {
    // What the recording's 1 s duration tick does to the library.
    world().library->updateActiveRecordingDuration(std::chrono::seconds(++seconds));
  }
}
BENCHMARK(BM_RecordingTickOnTheList)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Nothing here should reach a service; if something tries, it meets a closed loopback port.
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
  // Our own argument, taken out before the benchmark library reads the rest.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) != 0) continue;
    // The 8 skips "--files=". Text that is not a number reads as 0 and is raised to 1, so the list
    // is never empty.
    fileCount = std::max(1, std::atoi(argv[i] + 8));
    // Moves the later arguments down one place: of {bench, --files=5000, --benchmark_filter=x} the
    // filter lands at index 1 and argc becomes 2. Only the first --files is taken.
    for (int j = i; j < argc - 1; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  // The set-up is handed over as a callback because waiting for the configuration needs an
  // application object, which main does not create itself.
  return offscreenbench::run(argc, argv, [] {
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
  });
}
