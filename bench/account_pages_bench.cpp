// The account pages at size: the custom vocabulary with 5,000 terms and the
// dictation history with 5,000 dictations — the first paint of each page
// (construction, layout and one paint) and one scroll step of a painted
// page; and the profile picture's encode of a 12-megapixel photo on the UI
// thread. Targets: first paint under 100 ms, a scroll step under 16 ms, the
// encode under 100 ms.
#include "OffscreenBench.h"
#include "config.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/account/AvatarEncoder.h"
#include "features/settings/account/CustomVocabularyScreen.h"
#include "features/settings/account/DictationHistoryScreen.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kCount = 5000;

// The pages open no page in a browser.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

struct World {
  World() {
    auth = std::make_unique<app::AuthService>(api, browser, relay);
    teams = std::make_unique<app::TeamProvider>(*auth, app::Preferences::shared());
    QStringList terms;
    for (int i = 0; i < kCount; ++i) terms << QStringLiteral("Term number %1 of the glossary").arg(i);
    teams->setTeams({app::TeamFromAPI::fromJson(QJsonObject{{"_id", "tm_bench"}, {"teamId", "team_bench"},
                                                            {"name", "Bench"}, {"ownerId", "usr_bench"},
                                                            {"fileOptions", QJsonObject{{"customVocabulary",
                                                                                         terms.join('\n')}}}})});
    settings = std::make_unique<app::SettingsProvider>(app::SettingsProvider::Services{.rest = api});
    for (int i = 0; i < kCount; ++i) {
      settings->addDictationToHistory(QStringLiteral("d%1").arg(i),
                                      QStringLiteral("Dictation %1: remind me to send the quarterly numbers to Dana "
                                                     "before the review, and book the room for Thursday afternoon.")
                                          .arg(i));
    }
  }
  app::ApiClient api;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  std::unique_ptr<app::AuthService> auth;
  std::unique_ptr<app::TeamProvider> teams;
  std::unique_ptr<app::SettingsProvider> settings;
};

World& world() {
  static World instance;
  return instance;
}

void paintOnce(QWidget& widget) {
  QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
  widget.render(&target);
  benchmark::DoNotOptimize(target.constBits());
}

template <typename Make>
void firstPaint(benchmark::State& state, Make make) {
  for (auto _ : state) {
    std::unique_ptr<QWidget> page(make());
    page->resize(900, 700);
    page->show();
    paintOnce(*page);
    // What the page does after its first frame (a batched layout) is not the first paint.
    state.PauseTiming();
    QApplication::processEvents();
    page.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_VocabularyFirstPaint(benchmark::State& state) {
  firstPaint(state, [] { return new app::CustomVocabularyScreen(world().teams.get(), true, [] {}); });
}
BENCHMARK(BM_VocabularyFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HistoryFirstPaint(benchmark::State& state) {
  firstPaint(state, [] { return new app::DictationHistoryScreen(world().settings->dictationHistoryHolder(), true, [] {}); });
}
BENCHMARK(BM_HistoryFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

template <typename Bar>
void scrollSteps(benchmark::State& state, QWidget& page, Bar bar) {
  page.resize(900, 700);
  page.show();
  // The whole list built (a long vocabulary fills in after its first frame).
  for (int i = 0; i < 200; ++i) QApplication::processEvents();
  int value = 0;
  for (auto _ : state) {
    value = (value + 120) % std::max(1, bar()->maximum());
    bar()->setValue(value);
    paintOnce(page);
  }
}

void BM_VocabularyScrollStep(benchmark::State& state) {
  app::CustomVocabularyScreen page(world().teams.get(), true, [] {});
  auto* scroll = page.findChild<QScrollArea*>();
  scrollSteps(state, page, [scroll] { return scroll->verticalScrollBar(); });
}
BENCHMARK(BM_VocabularyScrollStep)->Unit(benchmark::kMillisecond);

void BM_HistoryScrollStep(benchmark::State& state) {
  app::DictationHistoryScreen page(world().settings->dictationHistoryHolder(), true, [] {});
  QListView* list = page.list();
  scrollSteps(state, page, [list] { return list->verticalScrollBar(); });
}
BENCHMARK(BM_HistoryScrollStep)->Unit(benchmark::kMillisecond);

void BM_AvatarEncode12Megapixels(benchmark::State& state) {
  QImage photo(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&photo);
  QLinearGradient gradient(0, 0, 4000, 3000);
  gradient.setColorAt(0, QColor(30, 90, 160));
  gradient.setColorAt(1, QColor(220, 180, 90));
  painter.fillRect(photo.rect(), gradient);
  painter.end();
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "JPEG", 92);
  for (auto _ : state) benchmark::DoNotOptimize(app::AvatarEncoder::encode(jpeg));
}
BENCHMARK(BM_AvatarEncode12Megapixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Nothing here should reach a service; if something tries, it meets a closed loopback port.
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
  return offscreenbench::run(argc, argv, [] {
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
  });
}
