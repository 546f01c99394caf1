// SocketProvider on the real session, library and team state holders, with
// updates pushed by the fake service over its Socket.IO server.
#include "FakeConnectivity.h"
#include "SessionHarness.h"
#include "TestWait.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "features/socket/SocketProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/NetworkStatusService.h"
#include "services/socket/SocketMessage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using app::ImportStatus;
using testsupport::waitUntil;

namespace {

// Drives the socket provider against a fake service that pushes events over a real connection,
// while the session, library, upload and selected-video objects take the effects. The first tests
// follow the connection itself: opened by a token, closed by its removal, held for the first
// frame, given up and reopened. The rest is one parameterised test that pushes a single update
// into a prepared state, then compares the requests made, the list, the pending items, the imports
// and the log. An update can only be pushed once the provider is connected, because the push must
// reach at least one connection.
constexpr const char* kTeam = "team_4b81d0e2";
const QString kOpen = QStringLiteral("file_a1c4e8f0");
const QString kImporting = QStringLiteral("file_b27d913e");
const QString kPlain = QStringLiteral("file_c93f0b57");

QJsonObject update(const QString& type, const QJsonValue& payload) {
  return QJsonObject{{"type", type}, {"payload", payload}};
}

// The parent is an explicit null, which the handler accepts; a number in its place gets the whole
// update dropped.
QJsonObject fileUpdate(const QString& fileId, const QString& name, const QString& teamId = kTeam) {
  return update("file", QJsonObject{{"teamId", teamId}, {"fileId", fileId}, {"name", name}, {"parentId", QJsonValue()}});
}

// The id decides which file update retires the item: an update whose fileId equals it removes the
// item from the pending list.
app::PendingItem pendingItem(const QString& id) {
  app::PendingItem item;
  item.id = id;
  item.type = app::PendingItemType::recording;
  item.displayName = QStringLiteral("Recording ") + id;
  item.teamId = kTeam;
  item.folderId = QStringLiteral("recents");
  item.state = app::PendingItemState::uploading;
  return item;
}

class SocketProviderTest : public sessionit::SessionIntegrationTest {
 protected:
  void SetUp() override {
    SessionIntegrationTest::SetUp();
    // Sockets of earlier tests must be gone from the server.
    ASSERT_TRUE(waitUntil([] { return service().emitSocketEvent("probe", QJsonObject{}) == 0; }));
    selectedVideo = std::make_unique<app::SelectedVideoProvider>(&session->client);
    network = std::make_unique<app::NetworkStatusService>(session->client, connectivity,
                                                          service().rootUrl().toString() + QStringLiteral("/health"));
  }

  void TearDown() override {
    // The provider goes first because it was given the selected-video object and a raw pointer to
    // the network service, both of which are destroyed next.
    sockets.reset();
    network.reset();
    selectedVideo.reset();
    SessionIntegrationTest::TearDown();
  }

  // The constructor is not given the upload provider; updateProviders hands it over, so the import
  // cases depend on that second call. With a token already saved the connection starts here,
  // without one it waits for the sign-in.
  void makeProvider() {
    sockets = std::make_unique<app::SocketProvider>(session->appState, session->library, *selectedVideo, session->teams,
                                                    app::SocketProvider::Services{&session->client, network.get()});
    sockets->updateProviders(session->appState, session->library, *selectedVideo, session->teams, &uploads);
  }

  // Blocks until the sign-in coroutine ends, but the socket connects and the list loads on their
  // own time, so callers still wait for those.
  bool signIn() { return QCoro::waitFor(session->authProvider.signIn(QStringLiteral("demo@vantrel.test"), kPassword)); }

  // A failed assertion here only leaves this helper, not the test that called it; the test then
  // fails at its next wait or check.
  void push(const QJsonObject& data) { ASSERT_GE(service().emitSocketEvent("update", data), 1); }

  // GET "/v2/files/<id>" since the last reset of the log, in order.
  QStringList fetchedFiles() {
    QStringList ids;
    for (const QJsonValue& request : service().requests()) {
      const QString path = request[QStringLiteral("path")].toString();
      // The prefix "/v2/files/" is 10 characters long, so "/v2/files/rec_pending" yields
      // "rec_pending".
      if (request[QStringLiteral("method")].toString() == "GET" && path.startsWith("/v2/files/")) ids << path.mid(10);
    }
    return ids;
  }

  // An unlisted file gives nullopt rather than an empty name, so a wait comparing with a name
  // simply goes on until the file appears.
  std::optional<QString> listedName(const QString& id) const {
    for (const app::File& file : session->library.files().data) {
      if (file.id == id) return file.name;
    }
    return std::nullopt;
  }

  QStringList pendingIds() const {
    QStringList ids;
    for (const app::PendingItem& item : session->library.pendingItems()) ids << item.id;
    return ids;
  }

  // Flattens the active imports into one string in their own order, such as
  // "file_b27d913e:pending, imp_42:initiating", so that one comparison covers ids, statuses and
  // order.
  QString imports() const {
    QStringList out;
    for (const app::ImportData& import : uploads.activeImports()) out << import.fileId + ":" + valueName(import.status);
    return out.join(", ");
  }

  // Each failed attempt logs one such line, so the count tells how many attempts have been made
  // since the log was last cleared.
  int connectionErrors() const { return log.count("❌ Socket.IO connection error: "); }

  FakeConnectivity connectivity;
  app::UploadProvider uploads;
  std::unique_ptr<app::SelectedVideoProvider> selectedVideo;
  std::unique_ptr<app::NetworkStatusService> network;
  std::unique_ptr<app::SocketProvider> sockets;
};

TEST_F(SocketProviderTest, SigningInOpensTheConnectionSigningOutClosesItAndUpdatesReachTheList) {
  makeProvider();
  EXPECT_TRUE(log.has("⚠️ Cannot initialize socket: No authentication token"));
  EXPECT_FALSE(sockets->hasConnection());

  ASSERT_TRUE(signIn());
  EXPECT_TRUE(log.has("📱 Initializing socket due to token change"));
  ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(); }));
  // The rename below acts on a listed file, so the first load of six files must be in before the
  // update is pushed.
  ASSERT_TRUE(waitUntil([&] { return session->library.files().data.size() == 6; }));

  push(fileUpdate(kPlain, "Call with Contoso"));
  ASSERT_TRUE(waitUntil([&] { return listedName(kPlain) == QString("Call with Contoso"); }));

  // A recording that finished processing: its pending item gives way to the file.
  QJsonObject state = QJsonDocument::fromJson(service().request("GET", "/__control/state").body).object();
  QJsonArray files = state["files"].toArray();
  // Copying an existing file gives the new one all the fields the service holds for a file; only
  // the id and name differ.
  QJsonObject fresh = files.first().toObject();
  fresh["id"] = "file_new01";
  fresh["name"] = "Fresh recording";
  files.append(fresh);
  ASSERT_EQ(service().request("PUT", "/__control/state", QJsonDocument(QJsonObject{{"files", files}}).toJson(),
                              {{"Content-Type", "application/json"}}).status, 200);
  // The file must already be on the service at this point, because finalizing a pending item makes
  // the provider fetch the file by this same id.
  session->library.addPendingItem(pendingItem("file_new01"));
  push(fileUpdate("file_new01", "Fresh recording"));
  ASSERT_TRUE(waitUntil([&] { return listedName("file_new01").has_value(); }));
  // The service holds the new file last, yet the library must show it first.
  EXPECT_EQ(session->library.files().data.first().id, "file_new01");
  EXPECT_FALSE(pendingIds().contains("file_new01"));

  QCoro::waitFor(session->appState.clearToken());
  EXPECT_TRUE(log.has("🔌 Disposing socket due to token removal"));
  EXPECT_FALSE(sockets->hasConnection());
  // The polling event is a pong, which the provider ignores, so repeating it while the connection
  // is still closing changes nothing.
  EXPECT_TRUE(waitUntil([] { return service().emitSocketEvent("update", QJsonObject{{"type", "pong"}}) == 0; }))
      << "the server still holds the connection";
}

// The mend of a connection that gave up: it comes back with the network.
// At start the first connection waits for the first frame (its web socket
// loads the TLS backend); later ones open at once.
TEST_F(SocketProviderTest, TheFirstConnectionWaitsForTheFirstFrameAndLaterOnesDoNot) {
  std::function<void()> firstFrame;
  int asked = 0;
  app::SocketProvider::Services services{&session->client, network.get()};
  // The hook keeps the callback instead of running it, so the test decides when the first frame
  // comes; the counter shows how often the provider asked.
  services.afterFirstFrame = [&](std::function<void()> ready) {
    ++asked;
    firstFrame = std::move(ready);
  };
  sockets = std::make_unique<app::SocketProvider>(session->appState, session->library, *selectedVideo, session->teams,
                                                  std::move(services));
  sockets->updateProviders(session->appState, session->library, *selectedVideo, session->teams, &uploads);

  ASSERT_TRUE(signIn());
  // Queued work is run first, so a connection that did not wait for the frame would already show
  // in the check below.
  testsupport::drainEvents();
  EXPECT_TRUE(log.has("📱 Initializing socket due to token change"));
  EXPECT_FALSE(sockets->hasConnection());
  ASSERT_TRUE(firstFrame);
  firstFrame();
  ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(); }));

  // Signed out and in again: no second wait.
  QCoro::waitFor(session->appState.clearToken());
  EXPECT_FALSE(sockets->hasConnection());
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(); }));
  // The second sign-in connected although the hook was not asked again, so the wait belongs to the
  // provider's first connection and not to each session.
  EXPECT_EQ(asked, 1);
}

// Signed out before the first frame: nothing opens when it comes.
TEST_F(SocketProviderTest, AConnectionWaitingForTheFirstFrameIsDroppedBySigningOut) {
  std::function<void()> firstFrame;
  app::SocketProvider::Services services{&session->client, network.get()};
  services.afterFirstFrame = [&](std::function<void()> ready) { firstFrame = std::move(ready); };
  // updateProviders is not called in this test; the constructor alone is enough for the provider
  // to follow token changes.
  sockets = std::make_unique<app::SocketProvider>(session->appState, session->library, *selectedVideo, session->teams,
                                                  std::move(services));
  ASSERT_TRUE(signIn());
  QCoro::waitFor(session->appState.clearToken());
  ASSERT_TRUE(firstFrame);
  // The callback outlives the session it was made for, so when it runs it has to find that the
  // token is gone.
  firstFrame();
  testsupport::drainEvents();
  EXPECT_FALSE(sockets->hasConnection());
}

TEST_F(SocketProviderTest, AConnectionThatGaveUpOpensAgainWhenTheServiceIsBackOnline) {
  // Reconnect timers run on this clock, so a retry happens only when the test moves time forward.
  sessiontest::VirtualTime time;
  // The token is saved before the provider exists, so makeProvider starts the first attempt at
  // once.
  QCoro::waitFor(session->client.saveToken(QStringLiteral("demo-token")));
  service().scriptFault({.path = "/socket.io/", .status = 503});
  makeProvider();
  ASSERT_TRUE(waitUntil([&] { return connectionErrors() == 1; }));
  // The first attempt has left one error; the five retries bring the count from 2 to 6.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_TRUE(time.clock.nextDue().has_value());
    // Jumping to the next due timer fires one retry whatever its delay is, so the test does not
    // depend on the length of the back-off.
    time.clock.advanceTo(*time.clock.nextDue());
    ASSERT_TRUE(waitUntil([&] { return connectionErrors() == attempt + 1; }));
  }
  EXPECT_EQ(time.clock.pendingTimers(), 0) << "the client gave up";

  // The reconnect hangs on a change from down to online, so the status must first be brought down
  // by a failing health check.
  service().scriptFault({.path = "/v1/misc/healthcheck", .status = 503});
  QCoro::waitFor(network->setApiBaseUrl(service().apiBaseUrl()));
  ASSERT_EQ(network->status(), app::NetworkStatus::serverDown);
  EXPECT_FALSE(sockets->isConnected());

  // This also lifts the fault on the socket path; otherwise the reconnect below would be refused
  // again.
  service().clearFaults();
  // An ordinary request that succeeds through the client is enough to set the status back to
  // online.
  QCoro::waitFor(session->client.get(QStringLiteral("/health")));
  ASSERT_EQ(network->status(), app::NetworkStatus::online);
  EXPECT_TRUE(log.has("🌐 Back online - reconnecting socket"));
  ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(); }));
}

// The mend of a connection opened with a token the server no longer takes.
TEST_F(SocketProviderTest, ARefreshedTokenReopensAConnectionThatIsDownAndKeepsOneThatIsUp) {
  QCoro::waitFor(session->client.saveToken(QStringLiteral("stolen-token")));
  makeProvider();
  ASSERT_TRUE(waitUntil([&] { return log.has("❌ Socket.IO connection error: unauthorized"); }));

  // The refused connection is down when the new token arrives, which is the case where the
  // provider must open another.
  QCoro::waitFor(session->client.saveToken(QStringLiteral("demo-token")));
  EXPECT_TRUE(log.has("🔄 Reconnecting socket with the refreshed token"));
  ASSERT_TRUE(waitUntil([&] { return sockets->isConnected(); }));
  // Taken as a baseline once connected: the next token save must leave this count as it is.
  const int opened = log.count("🔌 Opening socket connection");

  QCoro::waitFor(session->client.saveToken(demoToken()));
  testsupport::drainEvents();
  EXPECT_TRUE(sockets->isConnected());
  EXPECT_EQ(log.count("🔌 Opening socket connection"), opened) << "a live connection is kept";
  // Token values must not get into the log, whichever path wrote the line.
  for (const QString& line : log.messages()) EXPECT_FALSE(line.contains("demo-token")) << qPrintable(line);
}

// ----------------------------------------------------------------- router

const QStringList kPending{kOpen, QStringLiteral("rec_pending")};
// Must match what the set-up of the router test adds, in the same order and in the format of
// imports().
const QString kImports = QStringLiteral("file_b27d913e:pending, imp_42:initiating");

// The defaults describe an update that changes nothing, so a case names only what differs. Even
// then the fetches, names and imports are compared in full, which is how the ignored updates are
// tested. Empty logs mean that no line is checked, not that none may be written.
struct RouteCase {
  const char* name;
  QJsonObject update;
  QStringList fetched;                                // GET "/v2/files/<id>", in order
  std::optional<QStringList> pendingAfter = kPending;  // none: not compared
  QString renamed;                                    // "<id>=<name>": the one listed file whose name changes
  QString importsAfter = kImports;
  QStringList logs;  // logged in this order
};

// Lets the test framework print a case by its name when it fails.
std::ostream& operator<<(std::ostream& out, const RouteCase& c) { return out << c.name; }

// Signed in with the demo team selected and its six files listed; one of
// them open (with a pending item of the same id), one an import still
// running, one plain; a pending recording and a second link import.
class SocketRouterTest : public SocketProviderTest, public ::testing::WithParamInterface<RouteCase> {
 protected:
  void SetUp() override {
    SocketProviderTest::SetUp();
    makeProvider();
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sockets->isConnected() && session->library.files().data.size() == 6; }));
    // Opening the file sends its own request for it, which is why the request log is emptied at
    // the end of the set-up.
    QCoro::waitFor(selectedVideo->getFile(kOpen));
    ASSERT_TRUE(selectedVideo->file());

    const QList<app::File>& listed = session->library.files().data;
    const auto found = std::find_if(listed.cbegin(), listed.cend(), [](const app::File& f) { return f.id == kImporting; });
    ASSERT_NE(found, listed.cend());
    // A copy is changed and handed back, because the list is only readable here; the name stays
    // the same, so the later name comparison is not affected.
    app::File importing = *found;
    importing.description = QStringLiteral("Import in progress");
    session->library.replaceFile(importing);
    uploads.addImport({kImporting, QStringLiteral("recents"), ImportStatus::pending});
    uploads.addImport({QStringLiteral("imp_42"), QStringLiteral("recents"), ImportStatus::initiating});
    // These go in after the list has loaded: one has the id of a listed file, and a refresh of the
    // list would retire it.
    for (const QString& id : kPending) session->library.addPendingItem(pendingItem(id));
    // Late effects of the set-up must be over before the names are recorded and the logs emptied,
    // or they would count as effects of the update.
    settle(50);
    for (const app::File& file : session->library.files().data) namesBefore.insert(file.id, file.name);
    service().clearRequests();
    log.clear();
  }

  QMap<QString, QString> namesBefore;
};

// First waits for what the case expects, then for a fixed time in which unexpected effects can
// show, and only then compares. Without the fixed wait, a case that expects nothing would pass
// before the provider had done anything.
TEST_P(SocketRouterTest, RoutesTheUpdate) {
  const RouteCase& c = GetParam();
  push(c.update);
  const QString type = c.update["type"].toString();
  ASSERT_TRUE(waitUntil([&] { return log.has("📨 Received socket message: " + type); }));
  // With no fetch expected this holds at once; a surplus fetch also passes here and is caught by
  // the exact comparison below.
  ASSERT_TRUE(waitUntil([&] { return fetchedFiles().size() >= c.fetched.size(); }));
  if (!c.logs.isEmpty()) {
    // The lines are listed in order, so once the last one is there the earlier ones should be too.
    ASSERT_TRUE(waitUntil([&] { return log.has(c.logs.last()); }));
  }
  settle(150);  // whatever else it started has had its time

  EXPECT_EQ(fetchedFiles(), c.fetched);
  if (c.pendingAfter) {
    EXPECT_EQ(pendingIds(), *c.pendingAfter);
  }
  QMap<QString, QString> names = namesBefore;
  // "file_c93f0b57=Call with Contoso" splits at the first equals sign into id and name; a later
  // equals sign would stay part of the name.
  if (!c.renamed.isEmpty()) names.insert(c.renamed.section('=', 0, 0), c.renamed.section('=', 1));
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    // A file that has left the list compares as "(gone)" and so fails with a readable message.
    EXPECT_EQ(listedName(it.key()).value_or("(gone)").toStdString(), it.value().toStdString()) << qPrintable(it.key());
  }
  EXPECT_EQ(imports(), c.importsAfter);
  int from = 0;
  for (const QString& line : c.logs) {
    const int at = log.indexOf(line, from);
    EXPECT_GE(at, 0) << "missing or out of order: " << qPrintable(line);
    // The next search starts after the line just found, which enforces the order while allowing
    // other lines in between. A missing line gives -1, so the search starts again from the top and
    // the remaining lines are still checked.
    from = at + 1;
  }
}

// The position may be null or a whole number such as 3; with 1.5 the update is dropped before the
// job is looked at.
QJsonObject job(const QString& recordingId, const QString& name, const QJsonValue& position = QJsonValue()) {
  return update("job", QJsonObject{{"recordingId", recordingId}, {"job", name}, {"status", "completed"},
                                   {"progress", 1.0}, {"position", position}, {"timeToComplete", QJsonValue()}});
}

// The id is that of the second import added in the set-up, so a status that takes effect shows on
// that entry and leaves the first one alone.
QJsonObject importUpdate(const QString& status, const QString& teamId = kTeam) {
  return update("import", QJsonObject{{"fileId", "imp_42"}, {"teamId", teamId}, {"name", "Keynote"},
                                      {"status", status}, {"url", "https://media.example/keynote"}});
}

// The cases cover each message type, then payloads of the wrong shape. Letter case matters
// differently in two places: the type "File" is unknown, while the import statuses "Downloading"
// and "DONE" take effect. The rejected payloads reuse ids that a valid update would have acted on,
// so a handler that went ahead regardless would be seen in the pending items, names or fetches.
INSTANTIATE_TEST_SUITE_P(
    Router, SocketRouterTest,
    ::testing::Values(
        RouteCase{.name = "file update for the open recording reloads only it",
                  .update = fileUpdate(kOpen, "Renamed elsewhere"),
                  .fetched = {kOpen},
                  .logs = {"📄 Updating current file: file_a1c4e8f0"}},
        RouteCase{.name = "file update of another team changes nothing",
                  .update = fileUpdate(kPlain, "Hijacked", "team_other")},
        RouteCase{.name = "file update of a pending item removes it and then refreshes the file",
                  .update = fileUpdate("rec_pending", "Standup"),
                  .fetched = {"rec_pending"},
                  .pendingAfter = QStringList{kOpen},
                  .logs = {"🎙️ Finalizing pending item for: rec_pending", "🗑️ Removed pending item: rec_pending",
                           "🔄 Refreshing specific file"}},
        RouteCase{.name = "file update of an importing file refreshes it and ends its import",
                  .update = fileUpdate(kImporting, "Onboarding walkthrough"),
                  .fetched = {kImporting},
                  .importsAfter = "imp_42:initiating",
                  .logs = {"🔄 Refreshing specific file after import completion: file_b27d913e"}},
        RouteCase{.name = "file update of a listed file renames it",
                  .update = fileUpdate(kPlain, "Call with Contoso"),
                  .renamed = "file_c93f0b57=Call with Contoso"},
        RouteCase{.name = "file update of an unlisted file renames nothing",
                  .update = fileUpdate("file_elsewhere", "Other folder"),
                  .logs = {"📝 File processing completed: Other folder"}},
        RouteCase{.name = "transcribe job of the open recording reloads it",
                  .update = job(kOpen, "transcribe", 3),
                  .fetched = {kOpen},
                  .logs = {"🔄 Updating job status for file: file_a1c4e8f0"}},
        RouteCase{.name = "summary job changes nothing", .update = job(kOpen, "summary")},
        RouteCase{.name = "transcribe job of a recording that is not open changes nothing",
                  .update = job(kPlain, "transcribe")},
        RouteCase{.name = "import downloading moves the import on",
                  .update = importUpdate("Downloading"),
                  .importsAfter = "file_b27d913e:pending, imp_42:downloading"},
        RouteCase{.name = "import DONE removes the import",
                  .update = importUpdate("DONE"),
                  .importsAfter = "file_b27d913e:pending",
                  .logs = {"📥 Import update: Keynote (imp_42) - status: DONE"}},
        RouteCase{.name = "import error removes the import",
                  .update = importUpdate("error"),
                  .importsAfter = "file_b27d913e:pending"},
        RouteCase{.name = "import queued is ignored", .update = importUpdate("queued"),
                  .logs = {"📥 Import update: Keynote (imp_42) - status: queued"}},
        RouteCase{.name = "import of another team is ignored", .update = importUpdate("done", "team_other")},
        RouteCase{.name = "usage reloads the initial data",
                  .update = update("usage", QJsonObject{{"minutes", 12}}),
                  .pendingAfter = std::nullopt,  // the reload refreshes the list, which retires listed ones
                  .logs = {"🔄 Refreshing initial data and updating startup cache...",
                           "✅ Startup cache updated after usage update"}},
        RouteCase{.name = "rag is only logged", .update = update("rag", QJsonObject{}), .logs = {"📚 Received RAG update"}},
        RouteCase{.name = "pong is ignored", .update = update("pong", QJsonValue())},
        RouteCase{.name = "unknown type warns",
                  .update = update("File", fileUpdate(kPlain, "Capital")["payload"]),
                  .logs = {"⚠️ Unknown message type: File"}},
        RouteCase{.name = "file payload without a name is dropped",
                  .update = update("file", QJsonObject{{"teamId", kTeam}, {"fileId", "rec_pending"}}),
                  .logs = {"❌ Error handling file update"}},
        RouteCase{.name = "file payload with a numeric parent is dropped",
                  .update = update("file", QJsonObject{{"teamId", kTeam}, {"fileId", kPlain}, {"name", "X"},
                                                       {"parentId", 4}}),
                  .logs = {"❌ Error handling file update"}},
        RouteCase{.name = "job payload with a fractional position is dropped",
                  .update = job(kOpen, "transcribe", 1.5),
                  .logs = {"❌ Error handling job update"}},
        RouteCase{.name = "import payload that is a list is dropped",
                  .update = update("import", QJsonArray{"DONE"}),
                  .logs = {"❌ Error handling import update"}},
        RouteCase{.name = "file update without a payload is ignored", .update = update("file", QJsonValue())}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
      // Test names may hold only letters, digits and underscores, so "rag is only logged" becomes
      // "rag_is_only_logged". The results must be unique, so two case names may not differ in
      // punctuation alone.
      QString name = QString::fromUtf8(info.param.name);
      for (QChar& ch : name) {
        if (!ch.isLetterOrNumber()) ch = QLatin1Char('_');
      }
      return name.toStdString();
    });

}  // namespace
