// The library state holder under load: a 1,000-file page loaded and
// notified with 50 pending items held, and the pending items persisted.
#include "config.h"
#include "features/library/LibraryProvider.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The served records, the pending items and the fetch all use this one id, so they belong to the
// same team.
const QString kTeam = QStringLiteral("team_bench");

// Each record is created one minute before the one ahead of it, so the page runs from newest to
// oldest: record 0 is at 09:00 on 1 March, record 60 at 08:00.
QJsonObject fileRecord(int i) {
  return QJsonObject{
      {"_id", QStringLiteral("file_%1").arg(i, 4, 10, QLatin1Char('0'))},
      {"type", "File"},
      {"teamId", kTeam},
      {"ownerId", "usr_bench"},
      {"name", QStringLiteral("Weekly sync %1").arg(i)},
      {"provider", "S3:team"},
      {"createdAt", QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * i).toString(Qt::ISODateWithMs)},
      {"updatedAt", "2024-03-04T10:31:40Z"},
      {"size", 73400320},
      {"providerKey", QStringLiteral("recordings/team_bench/file_%1.mp4").arg(i)},
      {"recorderEmail", "demo@vantrel.test"},
      {"recorderName", "Demo User"},
      {"owner", QJsonObject{{"name", "Demo User"}, {"picture", "https://cdn.vantrel.test/a.png"}}},
      {"url", QStringLiteral("https://cdn.vantrel.test/media/file_%1.mp4").arg(i)},
      {"thumbUrl", QStringLiteral("https://cdn.vantrel.test/thumbs/file_%1.jpg").arg(i)},
      {"duration", 1888.4},
      {"streams", QJsonArray{"audio", "video"}},
      {"defaultProfile", "original"},
  };
}

// Answers every request on loopback with one prepared files page, so the
// measurement is the app's side of a load, not a service's.
class PageServer : public QTcpServer {
 public:
  // The whole answer is built once here, so serving a request costs one write and no JSON work
  // inside the timed loop.
  explicit PageServer(int files) {
    QJsonArray records;
    for (int i = 0; i < files; ++i) records.append(fileRecord(i));
    const QJsonObject page{{"fileSystem", records},
                           {"pagination", QJsonObject{{"currentPage", 1}, {"totalCount", files}, {"hasNextPage", true}}}};
    const QByteArray body = QJsonDocument(QJsonObject{{"data", page}}).toJson(QJsonDocument::Compact);
    // The connection stays open after an answer, so the client can find the end of the body only
    // by Content-Length. It must be the size of the serialized bytes.
    answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
              "\r\nConnection: keep-alive\r\n\r\n" + body;
    // Port 0 lets the system pick a free port, so baseUrl() is usable only once this call has
    // bound one.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several queued connections, so the loop runs until the queue
      // gives null.
      while (QTcpSocket* socket = nextPendingConnection()) {
        // One buffer per socket, kept alive by the lambda that captures it, so partial headers of
        // parallel connections never mix.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          // GET requests without bodies: one answer per header block.
          for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
            // Cuts the request off with its four-byte blank line. A header split over two reads
            // waits in the buffer for its rest, and two requests in one read get two answers.
            buffer->remove(0, end + 4);
            socket->write(answer_);
          }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v2").arg(serverPort()); }

 private:
  QByteArray answer_;
};

// Type and state cycle independently, repeating every six items: 0 is an uploading file upload, 1
// a failed recording, 3 an uploading recording. Of 50 items, 17 are uploading and 33 failed.
app::PendingItem pendingItem(int i) {
  app::PendingItem item;
  item.id = QStringLiteral("pending_%1").arg(i);
  item.type = i % 2 ? app::PendingItemType::recording : app::PendingItemType::fileUpload;
  item.state = i % 3 ? app::PendingItemState::failed : app::PendingItemState::uploading;
  item.displayName = QStringLiteral("Recording %1.mp4").arg(i);
  item.teamId = kTeam;
  item.folderId = QStringLiteral("recents");
  item.progress = 0.5;
  item.localBackupPath = QStringLiteral("/home/user/.local/share/Vantrel/backups/rec_%1.mp4").arg(i);
  item.errorMessage = QStringLiteral("Upload interrupted");
  return item;
}

void BM_FetchFilesAndNotify(benchmark::State& state) {
  auto prefs = app::Preferences::inMemory();
  app::Preferences::setShared(prefs.get());
  {
    app::ApiClient client;
    // Declared after the client whose address it takes, so it is destroyed first. The inner scope
    // ends both before the shared preferences are cleared.
    app::LibraryProvider library(app::Preferences::shared(), &client);
    for (int i = 0; i < 50; ++i) library.addPendingItem(pendingItem(i));
    int notifications = 0;
    // Connected after the 50 items are added, so the counter holds only what the loop causes.
    QObject::connect(&library, &app::LibraryProvider::changed, &library, [&] { ++notifications; });
    for (auto _ : state) {
      // Waiting runs the event loop of this thread, where the page server also lives, so its small
      // share is part of the measured time.
      QCoro::waitFor(library.fetchFiles(kTeam, QStringLiteral("recents")));
      if (library.files().data.size() != state.range(0)) state.SkipWithError("page not loaded");
    }
    state.counters["notifications/iter"] = benchmark::Counter(double(notifications) / double(state.iterations()));
  }
  app::Preferences::setShared(nullptr);
}

void BM_PersistPendingItems(benchmark::State& state) {
  QTemporaryDir dir;
  // The second argument picks the storage: 1 opens preferences in the temporary directory, 0 keeps
  // them in memory. The directory is declared first, so it is removed only after the preferences
  // are gone.
  auto prefs = state.range(1) ? app::Preferences::open(dir.path()) : app::Preferences::inMemory();
  app::Preferences::setShared(prefs.get());
  app::ApiClient client;
  {
    app::LibraryProvider library{app::Preferences::shared(), &client};
    for (int i = 0; i < state.range(0); ++i) library.addPendingItem(pendingItem(i));
    // A retry count persists the whole list and notifies nobody.
    for (auto _ : state) library.incrementPendingItemRetryCount(QStringLiteral("pending_0"));
  }
  app::Preferences::setShared(nullptr);
}

}  // namespace

// The argument is the file count the benchmark checks for, so it must equal the size given to
// PageServer in main.
BENCHMARK(BM_FetchFilesAndNotify)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersistPendingItems)->Args({200, 0})->Args({200, 1})->ArgNames({"items", "on_disk"})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PageServer server(1000);
  QTcpServer closed;  // a port nothing listens on: the remote configuration falls back at once
  closed.listen(QHostAddress::LocalHost, 0);
  // The port has to be read before close(), after which serverPort() returns 0.
  const QByteArray remoteConfig = QStringLiteral("http://127.0.0.1:%1/none.json").arg(closed.serverPort()).toUtf8();
  closed.close();
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), server.baseUrl().toUtf8());
  qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), remoteConfig);
  // Both addresses must be in the environment before this call, and the application object must
  // exist because waiting needs an event loop.
  QCoro::waitFor(app::Config::initialize());
  app::Logger::setRootLevel(app::Logger::Level::off);  // console lines would dominate the numbers

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
