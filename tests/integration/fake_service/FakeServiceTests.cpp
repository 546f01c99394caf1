#include "FakeService.h"
#include "TestWait.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace {

using testsupport::FakeService;
using testsupport::ScriptedFault;

// A body that is not JSON, or is not an object, comes back as an empty object. A check on a
// missing field then fails normally, but the result cannot tell broken JSON from an empty object;
// isJson() is there for that.
QJsonObject jsonObject(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

bool isJson(const QByteArray& body) {
  QJsonParseError error;
  QJsonDocument::fromJson(body, &error);
  return error.error == QJsonParseError::NoError;
}

const QJsonObject kHealthy{{"data", QJsonObject{{"status", "ok"}}}};

// A bare Engine.IO v4 / Socket.IO v5 peer over a web socket, enough to see
// how the service treats the connect packet and emitted events.
class RawSocketIo {
 public:
  // The constructor only starts the connection. The handshake and the incoming messages are
  // handled while an event loop runs, which here happens inside waitFor(), so wait for the open
  // packet before sending anything.
  explicit RawSocketIo(const FakeService& service) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& m) {
      // Answer pings so the server keeps us.
      if (m == QLatin1String("2")) socket_.sendTextMessage(QStringLiteral("3"));
      // Pings are kept in the list as well. They do no harm there, because waitFor() is asked for
      // prefixes such as "0{", "40", "42" and "44", none of which matches a lone "2".
      messages_ << m;
    });
    QUrl url = service.rootUrl();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/socket.io/"));
    // Naming the websocket transport in the query opens the session directly on the socket,
    // without the HTTP polling that Socket.IO clients may begin with.
    url.setQuery(QStringLiteral("EIO=4&transport=websocket"));
    socket_.open(url);
  }

  // The first message that starts with prefix, or an empty string after timeoutMs.
  QString waitFor(const QString& prefix, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
      // Messages that arrived before the call are looked at first, and a match is taken out of the
      // list. A second wait for the same prefix therefore needs a new message, while messages with
      // other prefixes stay for later calls.
      for (qsizetype i = 0; i < messages_.size(); ++i) {
        if (messages_[i].startsWith(prefix)) return messages_.takeAt(i);
      }
      // The socket lives on this thread, so a plain sleep would keep its messages from being
      // delivered. Running a loop for about 20 ms lets them in, and then the list is searched
      // again.
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return {};
  }

  void send(const QString& message) { socket_.sendTextMessage(message); }

 private:
  QWebSocket socket_;
  QStringList messages_;
};

class FakeServiceTests : public testsupport::FakeServiceTest {};

TEST_F(FakeServiceTests, AnswersHealthAndServiceShapedErrors) {
  for (const QString& url : {service().apiBaseUrl() + "/health", service().rootUrl().toString() + "/health"}) {
    SCOPED_TRACE(qPrintable(url));
    const auto answer = service().request("GET", url);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(jsonObject(answer.body), kHealthy);
  }
  const auto missing = service().request("GET", "/v2/no-such-route");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(jsonObject(missing.body).value("message").isString()) << missing.body.constData();
}

TEST_F(FakeServiceTests, ServesTheAppsOwnRemoteConfiguration) {
  QFile asset(testsupport::sourceDir() + QStringLiteral("/app/assets/remote-config/default.json"));
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  // The file is compared byte for byte with both answers, so a service that parsed the document
  // and wrote it out again with other spacing or key order would fail.
  const QByteArray document = asset.readAll();
  for (const char* path : {"/remote-config.json", "/remote-config/default.json"}) {
    SCOPED_TRACE(path);
    const auto answer = service().request("GET", QString::fromLatin1(path));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, document);
  }
}

QJsonObject dataOf(const FakeService::Answer& answer) { return jsonObject(answer.body)["data"].toObject(); }

// Sign-in is sent with kJson, as the caller has no token yet. Calls on behalf of the demo account
// use kDemo, whose token is part of the seed and so works on a freshly started service too.
const QMap<QByteArray, QByteArray> kJson{{"Content-Type", "application/json"}};
const QMap<QByteArray, QByteArray> kDemo{{"Authorization", "Bearer demo-token"},
                                         {"Content-Type", "application/json"}};
const QString kDemoTeam = "team_4b81d0e2";

// Uploads a file the way each route takes it and answers the new file's id.
QString uploadSingle(FakeService& s, const QByteArray& bytes) {
  // Three steps in a fixed order: ask for an upload URL, put the bytes there, then finalize with
  // the file id from the first answer. The PUT carries no bearer token, because the URL itself
  // holds the permission. Failures are reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  const QJsonObject params = dataOf(s.request("POST", "/v2/files/upload/urls/" + kDemoTeam + "/private/",
                                              R"({"files":[{"name":"Media","contentType":"video/mp4"}]})", kDemo))
                                 ["uploadParams"].toArray().at(0).toObject();
  EXPECT_EQ(s.request("PUT", params["uploadUrl"].toString(), bytes).status, 200);
  const QString id = params["fileId"].toString();
  EXPECT_EQ(s.request("POST", "/v2/files/upload/finalize/" + kDemoTeam + "/private",
                      QJsonDocument(QJsonObject{{"file", QJsonObject{{"fileId", id}}}}).toJson(), kDemo)
                .status,
            200);
  return id;
}

// One kind of state, made before a restart and looked at after it.
struct KeptState {
  // Shown as the trace, so that a failure after a restart tells which row was lost.
  const char* name;
  std::function<QVariant(FakeService&)> make;  // what check() needs to find it again
  std::function<void(FakeService&, const QVariant&)> check;
};

// Other tests rely on the order of these rows: the restart test uses the value made by row 0 as a
// sign-in token, and the reset test picks row 4, the open multipart upload. Add new rows at the
// end, or change those indexes with them.
const std::vector<KeptState>& keptStates() {
  static const std::vector<KeptState> states{
      {"a sign-in's token",
       [](FakeService& s) -> QVariant {
         return dataOf(s.request("POST", "/v2/account/login",
                                 R"({"email":"demo@vantrel.test","password":"demo-password"})", kJson))["token"]
             .toString();
       },
       [](FakeService& s, const QVariant& token) {
         EXPECT_EQ(s.request("GET", "/v2/init", {}, {{"Authorization", "Bearer " + token.toString().toUtf8()}}).status,
                   200);
       }},
      {"a renamed file and a deleted one",
       [](FakeService& s) -> QVariant {
         // Both changes are made to seeded files with fixed ids, so there is nothing to hand over
         // to the check and an empty QVariant is enough.
         EXPECT_EQ(s.request("POST", "/v2/files/file_a1c4e8f0", R"({"name":"Renamed"})", kDemo).status, 200);
         EXPECT_EQ(s.request("DELETE", "/v2/files/actions/file_b27d913e/delete", {}, kDemo).status, 200);
         return {};
       },
       [](FakeService& s, const QVariant&) {
         EXPECT_EQ(dataOf(s.request("GET", "/v2/files/file_a1c4e8f0", {}, kDemo))["file"].toObject()["name"],
                   "Renamed");
         EXPECT_EQ(s.request("GET", "/v2/files/file_b27d913e", {}, kDemo).status, 404);
       }},
      {"a new folder",
       [](FakeService& s) -> QVariant {
         return dataOf(s.request("POST", "/v2/folders/" + kDemoTeam, R"({"name":"Kept"})", kDemo))["_id"].toString();
       },
       [](FakeService& s, const QVariant& id) {
         const QByteArray folders = s.request("GET", "/v2/folders/" + kDemoTeam, {}, kDemo).body;
         EXPECT_TRUE(folders.contains(id.toString().toUtf8()) && folders.contains("Kept")) << folders.constData();
       }},
      {"a single upload",
       [](FakeService& s) -> QVariant { return uploadSingle(s, QByteArray(70000, 'u')); },
       [](FakeService& s, const QVariant& id) {
         // The stored bytes and the file's record are looked up separately, because a restart
         // could bring back one without the other.
         EXPECT_EQ(s.request("GET", "/__control/uploads/" + id.toString() + "/file").body, QByteArray(70000, 'u'));
         EXPECT_EQ(s.request("GET", "/v2/files/" + id.toString(), {}, kDemo).status, 200);
       }},
      {"an open multipart upload with a stored part",
       [](FakeService& s) -> QVariant {
         const QJsonObject init = dataOf(s.request("PUT", "/v2/files/upload/multipart/init/" + kDemoTeam + "/private",
                                                   R"({"contentType":"video/mp4"})", kDemo));
         // The two ids are joined as "fileId/uploadId", the form the multipart routes take in
         // their path. The check can put the value straight into a URL and gets the file id back
         // as the part before the first slash.
         const QString ids = init["fileId"].toString() + "/" + init["uploadId"].toString();
         const QString url =
             dataOf(s.request("PUT", "/v2/files/upload/multipart/url/" + kDemoTeam + "/private/" + ids + "/1", {},
                              kDemo))["uploadUrl"]
                 .toString();
         EXPECT_EQ(s.request("PUT", url, QByteArray(90000, '1')).status, 200);
         return ids;
       },
       [](FakeService& s, const QVariant& ids) {
         // The upload goes on where it was: part 2, then the finalize joins both.
         const QString path = kDemoTeam + "/private/" + ids.toString();
         const QString url =
             dataOf(s.request("PUT", "/v2/files/upload/multipart/url/" + path + "/2", {}, kDemo))["uploadUrl"].toString();
         EXPECT_EQ(s.request("PUT", url, QByteArray(10, '2')).status, 200);
         EXPECT_EQ(s.request("PUT", "/v2/files/upload/multipart/finalize/" + path, R"({"file":{"name":"Two.mp4"}})",
                             kDemo)
                       .status,
                   200);
         const QString fileId = ids.toString().section('/', 0, 0);
         // The joined file must be 90,000 bytes of '1' followed by 10 bytes of '2'. The unequal
         // lengths and different letters show a lost part, a part stored twice and parts joined in
         // the wrong order.
         EXPECT_EQ(s.request("GET", "/__control/multipart/" + fileId + "/file").body,
                   QByteArray(90000, '1') + QByteArray(10, '2'));
       }},
      {"a link import under way",
       [](FakeService& s) -> QVariant {
         // Returns as soon as the import has been accepted, without waiting for it to finish, so
         // the restart can fall in the middle of it. The check then polls for up to 5 seconds
         // until the import reports "completed", and after that expects an ordinary file record.
         return dataOf(s.request("POST", "/v2/files/import/" + kDemoTeam + "/private",
                                 R"({"url":"https://media.vantrel.test/talk.mp4"})", kDemo))["fileId"]
             .toString();
       },
       [](FakeService& s, const QVariant& id) {
         const QString path = "/__control/imports/" + id.toString();
         EXPECT_TRUE(testsupport::waitUntil(
             [&] { return jsonObject(s.request("GET", path).body)["status"] == "completed"; }, 5000))
             << s.request("GET", path).body.constData();
         EXPECT_EQ(s.request("GET", "/v2/files/" + id.toString(), {}, kDemo).status, 200);
       }},
      {"a presigned object",
       [](FakeService& s) -> QVariant {
         EXPECT_EQ(s.request("PUT", s.presign("avatars/kept.png"), "png bytes").status, 200);
         return {};
       },
       [](FakeService& s, const QVariant&) { EXPECT_EQ(s.storedObject("avatars/kept.png"), "png bytes"); }},
  };
  return states;
}

// The whole state outlives a restart with the same state folder, whether the
// service ended cleanly or was killed; a new folder starts from the seed.
TEST(FakeServiceStateFolder, EveryKindOfStateOutlivesARestartOnTheSamePort) {
  // Each way of ending gets a service of its own, so that what the first round left behind cannot
  // make the second one pass.
  for (const auto how : {FakeService::Ending::terminate, FakeService::Ending::kill}) {
    SCOPED_TRACE(how == FakeService::Ending::kill ? "killed" : "terminated");
    FakeService own;
    ASSERT_TRUE(own.start());
    const int port = own.port();
    std::vector<QVariant> made;
    // The values are collected in the order of the rows, so made[i] belongs to keptStates()[i] in
    // the loop after the restart.
    for (const KeptState& state : keptStates()) made.push_back(state.make(own));

    own.halt(how);
    // The port is read before the halt and written into the address by hand. This shows that the
    // old process has really let go of it; otherwise the checks below could be answered by a
    // service that never went down.
    EXPECT_TRUE(own.request("GET", QStringLiteral("http://127.0.0.1:%1/health").arg(port)).transportError)
        << "a halted service answers nothing";
    ASSERT_TRUE(own.restart());
    EXPECT_EQ(own.port(), port);
    for (size_t i = 0; i < made.size(); ++i) {
      SCOPED_TRACE(keptStates()[i].name);
      keptStates()[i].check(own, made[i]);
    }

    // The counterpart to the checks above: a service with another state folder must not know the
    // token from row 0 and must still show the seeded file name. This proves that the rename went
    // into the state folder and not into the seed or some shared place.
    FakeService fresh;
    ASSERT_TRUE(fresh.start());
    EXPECT_NE(fresh.stateFolder(), own.stateFolder());
    EXPECT_EQ(fresh.request("GET", "/v2/init", {}, {{"Authorization", "Bearer " + made[0].toString().toUtf8()}}).status,
              401);
    EXPECT_EQ(dataOf(fresh.request("GET", "/v2/files/file_a1c4e8f0", {}, kDemo))["file"].toObject()["name"],
              "Weekly product sync");
  }
}

TEST(FakeServiceStateFolder, AResetEmptiesTheKeptStateToo) {
  FakeService own;
  ASSERT_TRUE(own.start());
  // Row 4 is the open multipart upload with a stored part. It leaves both a record and bytes in
  // the state folder, so the reset has two things to remove.
  const QVariant ids = keptStates()[4].make(own);
  own.reset();
  // The restart makes the service read its folder again. Without it the test would pass if the
  // reset had cleared the memory alone and left the old state on disk to come back later.
  ASSERT_TRUE(own.restart());
  const QString fileId = ids.toString().section('/', 0, 0);
  EXPECT_EQ(own.request("GET", "/__control/multipart/" + fileId).status, 404);
  EXPECT_TRUE(QDir(own.stateFolder() + "/multipart").isEmpty()) << "the stored parts are gone with their upload";
}

QString uploadMultipart(FakeService& s, const QByteArray& bytes) {
  const QJsonObject init = dataOf(s.request("PUT", "/v2/files/upload/multipart/init/" + kDemoTeam + "/private",
                                            R"({"contentType":"video/mp4"})", kDemo));
  const QString path = kDemoTeam + "/private/" + init["fileId"].toString() + "/" + init["uploadId"].toString();
  // With an odd size the second part is one byte longer: 5 bytes give parts of 2 and 3. mid(half)
  // takes everything that remains, so no byte is lost. Part numbers start at 1.
  const qsizetype half = bytes.size() / 2;
  for (const auto& [number, part] : {std::pair{1, bytes.left(half)}, std::pair{2, bytes.mid(half)}}) {
    const QString url = dataOf(s.request("PUT", QStringLiteral("/v2/files/upload/multipart/url/%1/%2").arg(path).arg(number),
                                         {}, kDemo))["uploadUrl"].toString();
    EXPECT_EQ(s.request("PUT", url, part).status, 200);
  }
  const auto finalized =
      s.request("PUT", "/v2/files/upload/multipart/finalize/" + path, R"({"file":{"name":"Media"}})", kDemo);
  EXPECT_EQ(finalized.status, 200);
  // The length must be absent here, so that the value found later in the record can only come from
  // the measurement that follows the upload.
  EXPECT_FALSE(dataOf(finalized)["file"].toObject().contains("duration")) << "measured only after the upload";
  return init["fileId"].toString();
}

QByteArray makeMedia(const QTemporaryDir& dir, const QString& name, const QStringList& ffmpegArguments) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + ffmpegArguments + QStringList{dir.filePath(name)});
  // A program that cannot be started, runs longer than 60 seconds or ends with an error gives an
  // empty array. The caller asserts that the result is not empty, so the test stops there instead
  // of uploading nothing.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
  QFile file(dir.filePath(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// After an upload the service measures the media, and the file's record
// carries its length, as the real service does once it has processed it.
TEST_F(FakeServiceTests, AnUploadedRecordingsRecordCarriesTheLengthOfItsMedia) {
  QTemporaryDir dir;
  // Both generated sources are endless; the -t option ends the output at 3 seconds. The movflags
  // write a header without samples and put the media in fragments after it, so the length cannot
  // simply be taken from a sample table at the front.
  const QByteArray fragmented =
      makeMedia(dir, "screen.mp4",
                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-f", "lavfi", "-i", "sine", "-t", "3",
                 "-c:v", "libx264", "-c:a", "aac", "-movflags", "frag_keyframe+default_base_moof+empty_moov"});
  const QByteArray audio = makeMedia(dir, "voice.m4a", {"-f", "lavfi", "-i", "sine", "-t", "2.5", "-c:a", "aac"});
  ASSERT_FALSE(fragmented.isEmpty());
  ASSERT_FALSE(audio.isEmpty());
  struct Case {
    const char* name;
    std::function<QString(FakeService&)> upload;
    // The three rows take different ways through the service: a fragmented file joined from two
    // parts, a plain audio file sent at once, and 5,000 bytes of 'x' that have no length to
    // measure.
    std::optional<double> duration;  // none: no media, no length
  };
  const std::vector<Case> cases{
      {"a fragmented screen recording in two parts", [&](FakeService& s) { return uploadMultipart(s, fragmented); },
       3.0},
      {"an audio file in one upload", [&](FakeService& s) { return uploadSingle(s, audio); }, 2.5},
      {"bytes that are no media", [](FakeService& s) { return uploadSingle(s, QByteArray(5000, 'x')); }, std::nullopt},
  };
  std::vector<QString> ids;
  for (const Case& c : cases) ids.push_back(c.upload(service()));
  QElapsedTimer clock;
  clock.start();
  // Measuring goes on after the upload has been answered, so the test waits for the pending list
  // to become empty. After 30 seconds it goes on anyway, and a length that is still missing fails
  // in the checks below.
  while (!jsonObject(service().request("GET", "/__control/media/pending").body)["pending"].toArray().isEmpty() &&
         clock.elapsed() < 30000) {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const QJsonValue duration = dataOf(service().request("GET", "/v2/files/" + ids[i], {}, kDemo))["file"]
                                    .toObject()["duration"];
    if (cases[i].duration) {
      // A missing or null length is read as -1 and fails. The tolerance allows for encoded audio
      // ending on a frame border instead of exactly at the requested time: for the 3 second
      // recording, values from 2.9 to 3.1 pass.
      EXPECT_NEAR(duration.toDouble(-1), *cases[i].duration, 0.1);
    } else {
      // The key must be there with the value null. If it were left out, Qt would give an undefined
      // value, for which isNull() is false.
      EXPECT_TRUE(duration.isNull()) << duration.toVariant().toString().toStdString();
    }
  }
}

// A frozen service keeps the connection and answers once thawed; the caller
// sees a slow answer, not an error.
TEST(FakeServiceFreeze, AFrozenServiceAnswersOnlyOnceThawed) {
  FakeService own;
  ASSERT_TRUE(own.start());
  QNetworkAccessManager network;
  // The request goes to the local machine, so a proxy set on the system must not get in between.
  network.setProxy(QNetworkProxy::NoProxy);
  own.freeze();
  QElapsedTimer clock;
  clock.start();
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(own.apiBaseUrl() + "/health")));
  // The request is asynchronous, so this timer and the reply share the loop below. A call that
  // blocked this thread without running events would never let the thaw happen.
  QTimer::singleShot(1500, [&] { own.thaw(); });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Ends the loop if no answer comes, so that a service which stays frozen fails the isFinished()
  // check instead of hanging the test run.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(reply->isFinished());
  // The thaw comes after 1,500 ms; the bound is 100 ms lower to leave room for timer inaccuracy,
  // yet far above what an unfrozen health answer takes.
  EXPECT_GE(clock.elapsed(), 1400);
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_FALSE(own.isFrozen());
  delete reply;

  // Stopping a frozen service still ends it at once.
  own.freeze();
  QElapsedTimer stopClock;
  stopClock.start();
  own.stop();
  EXPECT_LT(stopClock.elapsed(), 4000);
  EXPECT_FALSE(own.isRunning());
}

struct FaultCase {
  const char* name;
  ScriptedFault fault;
  // The elapsed time covers the whole request as the caller sees it. Rows without a delay ignore
  // it.
  std::function<void(const FakeService::Answer&, qint64 elapsedMs)> check;
};

TEST_F(FakeServiceTests, ScriptedFaultAppliesForItsTimesThenTheRouteAnswersAgain) {
  const QJsonObject maintenance{{"message", "down for maintenance"}};
  const std::vector<FaultCase> cases{
      {"status with JSON body",
       {.path = "/v2/health", .status = 503, .body = maintenance, .times = 2},
       [&](const auto& a, qint64) {
         EXPECT_EQ(a.status, 503);
         EXPECT_EQ(jsonObject(a.body), maintenance);
       }},
      {"status alone gets a message",
       {.path = "/v2/health", .status = 500, .times = 1},
       [](const auto& a, qint64) {
         EXPECT_EQ(a.status, 500);
         EXPECT_TRUE(jsonObject(a.body).value("message").isString());
       }},
      {"string body is sent as text",
       {.path = "/v2/health", .status = 502, .body = QStringLiteral("<html>Bad Gateway</html>"), .times = 1},
       [](const auto& a, qint64) {
         EXPECT_EQ(a.status, 502);
         EXPECT_EQ(a.body, "<html>Bad Gateway</html>");
       }},
      {"malformed body",
       {.path = "/v2/health", .malformed = true, .times = 1},
       [](const auto& a, qint64) {
         EXPECT_EQ(a.status, 200);
         EXPECT_FALSE(a.body.isEmpty());
         EXPECT_FALSE(isJson(a.body)) << a.body.constData();
       }},
      {"delay alone, then the real answer",
       {.path = "/v2/health", .delayMs = 400, .times = 1},
       [](const auto& a, qint64 elapsed) {
         EXPECT_GE(elapsed, 400);
         EXPECT_EQ(a.status, 200);
         EXPECT_EQ(jsonObject(a.body), kHealthy);
       }},
      {"delay with a status",
       {.path = "/v2/health", .status = 429, .delayMs = 300, .times = 1},
       [](const auto& a, qint64 elapsed) {
         EXPECT_GE(elapsed, 300);
         EXPECT_EQ(a.status, 429);
       }},
      {"status until cleared",
       {.path = "/v2/health", .status = 503},
       [](const auto& a, qint64) { EXPECT_EQ(a.status, 503); }},
      // Until cleared: Qt silently resends a request whose connection closed
      // unanswered, so a drop of limited times may never reach the caller.
      {"drop",
       {.path = "/v2/health", .drop = true},
       [](const auto& a, qint64) {
         EXPECT_TRUE(a.transportError);
         EXPECT_EQ(a.status, 0);
         EXPECT_TRUE(a.body.isEmpty());
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the faults and the request log of the row before, which the count at the end of this
    // loop depends on.
    service().reset();
    ASSERT_GT(service().scriptFault(c.fault), 0);
    // A fault with times 2 must hit two calls, and the third gets the real answer. Rows that leave
    // times at 0 have no end of their own, so three calls are tried before the fault is cleared by
    // hand.
    const int calls = c.fault.times > 0 ? c.fault.times : 3;
    for (int i = 0; i < calls; ++i) {
      QElapsedTimer clock;
      clock.start();
      const auto answer = service().request("GET", "/v2/health");
      c.check(answer, clock.elapsed());
    }
    if (c.fault.times == 0) service().clearFaults();
    const auto after = service().request("GET", "/v2/health");
    EXPECT_EQ(after.status, 200) << "fault outlived its times";
    EXPECT_EQ(jsonObject(after.body), kHealthy);
    // The faulted calls and the healthy one after them must add up, so times 2 gives three log
    // entries. Dropped connections are left out, since Qt may send such a request again and the
    // log would then hold more than the test sent.
    if (!c.fault.drop) {
      EXPECT_EQ(service().requests().size(), calls + 1) << "each request is recorded once";
    }
  }
}

TEST_F(FakeServiceTests, FaultMatchesOnlyItsMethodAndPathAndLastsUntilCleared) {
  struct Case {
    const char* name;
    ScriptedFault fault;
    QByteArray verb;
    QString path;
    bool faulted;
  };
  const std::vector<Case> cases{
      {"exact path", {.path = "/v2/health", .status = 503}, "GET", "/v2/health", true},
      {"exact path ignores the query", {.path = "/v2/health", .status = 503}, "GET", "/v2/health?a=1", true},
      {"exact path, other path", {.path = "/v2/health", .status = 503}, "GET", "/health", false},
      {"method differs", {.method = "POST", .path = "/v2/health", .status = 503}, "GET", "/v2/health", false},
      {"method matches", {.method = "post", .path = "/v2/nothing", .status = 503}, "POST", "/v2/nothing", true},
      {"prefix", {.pathPrefix = "/v2/", .status = 503}, "GET", "/v2/health", true},
      {"prefix, outside", {.pathPrefix = "/v2/", .status = 503}, "GET", "/health", false},
      {"control routes are never faulted", {.pathPrefix = "/", .status = 503}, "GET", "/__control/ping", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().reset();
    ASSERT_GT(service().scriptFault(c.fault), 0);
    // None of these faults has a limit, so it must hit on the third attempt as on the first.
    // Repeating also shows that a request which does not match stays untouched.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto answer = service().request(c.verb, c.path);
      // Compares whether the status is 503 with whether it should be, and leaves other statuses
      // open. A row may use a path with no route, such as /v2/nothing, which does not answer 200
      // even without a fault.
      EXPECT_EQ(answer.status == 503, c.faulted) << "attempt " << attempt << ": " << answer.status;
    }
    service().clearFaults();
    EXPECT_NE(service().request(c.verb, c.path).status, 503);
  }
}

TEST_F(FakeServiceTests, RequestLogKeepsEveryServiceRequestInOrderButNoControlCalls) {
  const QByteArray body = R"({"name":"Quarterly review"})";
  service().request("POST", "/v2/files/file_1/rename?notify=1", body,
                    {{"Authorization", "Bearer demo-token"}, {"Content-Type", "application/json"}});
  service().presign("uploads/x");  // control: not logged
  service().request("GET", "/v2/health");

  // What the service answered to the rename is not checked; the log has to hold the request in any
  // case. Path and query are recorded apart, so "?notify=1" must not show up in the path.
  const QJsonArray log = service().requests();
  ASSERT_EQ(log.size(), 2);
  const QJsonObject first = log[0].toObject();
  EXPECT_EQ(first["method"], "POST");
  EXPECT_EQ(first["path"], "/v2/files/file_1/rename");
  EXPECT_EQ(first["query"].toObject(), (QJsonObject{{"notify", "1"}}));
  EXPECT_EQ(first["body"], QString::fromUtf8(body));
  EXPECT_EQ(first["headers"].toObject()["Authorization"], "Bearer demo-token");
  EXPECT_EQ(log[1].toObject()["path"], "/v2/health");
  EXPECT_EQ(log[1].toObject()["body"], "");

  service().clearRequests();
  EXPECT_TRUE(service().requests().isEmpty());
}

TEST_F(FakeServiceTests, PresignedPutStoresTheBytesAndAnswersTheQuotedMd5) {
  QByteArray chunk;
  // 768 bytes in which every byte value occurs three times. Code that stopped at a NUL or treated
  // the body as text would change both the stored bytes and the MD5.
  for (int i = 0; i < 3 * 256; ++i) chunk.append(char(i % 256));  // binary, with NUL bytes
  const QString key = "uploads/rec_42/part-1";
  const QString url = service().presign(key);
  ASSERT_TRUE(url.startsWith(service().rootUrl().toString() + "/__storage/" + key + "?")) << qPrintable(url);

  const auto put = service().request("PUT", url, chunk);
  EXPECT_EQ(put.status, 200);
  const QByteArray md5 = QCryptographicHash::hash(chunk, QCryptographicHash::Md5).toHex();
  EXPECT_EQ(put.headers.value("etag"), "\"" + md5 + "\"");
  EXPECT_EQ(service().storedObject(key), chunk);

  // A URL stays valid for retries of the same upload.
  EXPECT_EQ(service().request("PUT", url, "again").status, 200);
  EXPECT_EQ(service().storedObject(key), "again");
}

TEST_F(FakeServiceTests, StorageRefusesBadSignaturesAndCanBeFaulted) {
  const QString key = "uploads/rec_42/part-2";
  const QString url = service().presign(key);
  // A valid signature for part-3, tried below on the path of part-2. It shows that a signature is
  // tied to its key and that merely having been issued by this service is not enough.
  const QString otherKeysUrl = service().presign("uploads/rec_42/part-3");
  const QString base = service().rootUrl().toString() + "/__storage/" + key;
  struct Case {
    const char* name;
    QString url;
  };
  for (const auto& c : std::vector<Case>{{"no signature", base},
                                         {"wrong signature", base + "?X-Signature=0123456789abcdef"},
                                         {"another key's signature", base + "?" + QUrl(otherKeysUrl).query()}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service().request("PUT", c.url, "bytes").status, 403);
  }
  EXPECT_TRUE(service().storedObject(key).isEmpty());

  ASSERT_GT(service().scriptFault({.method = "PUT", .pathPrefix = "/__storage/", .status = 500, .times = 1}), 0);
  EXPECT_EQ(service().request("PUT", url, "bytes").status, 500);
  // The fault must take effect before the body is stored. With times 1 it is then used up, and the
  // same URL succeeds on the next try, as an upload that is retried needs.
  EXPECT_TRUE(service().storedObject(key).isEmpty()) << "a faulted upload must not be stored";
  EXPECT_EQ(service().request("PUT", url, "bytes").status, 200);
  EXPECT_EQ(service().storedObject(key), "bytes");
}

TEST_F(FakeServiceTests, StorageFaultsEveryNthPutAndRewriteTheEtag) {
  const QString url = service().presign("uploads/rec_43/part-1");
  ASSERT_GT(service().scriptFault({.method = "PUT", .pathPrefix = "/__storage/", .status = 500, .every = 3}), 0);
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) statuses.push_back(service().request("PUT", url, "bytes").status);
  // With every set to 3, the third and sixth of the seven uploads fail and those between them go
  // through, so the counting continues after a hit.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 500, 200, 200, 500, 200}));
  service().clearFaults();

  const QByteArray quoted = "\"" + QCryptographicHash::hash("bytes", QCryptographicHash::Md5).toHex() + "\"";
  struct Case {
    const char* mode;
    std::function<bool(const QByteArray&)> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"missing", [](const QByteArray& etag) { return etag.isEmpty(); }},
           {"bare", [&](const QByteArray& etag) { return "\"" + etag + "\"" == quoted; }},
           {"multi", [&](const QByteArray& etag) { return etag.startsWith(quoted) && etag.size() > quoted.size(); }}}) {
    SCOPED_TRACE(c.mode);
    // The fault sets no status, so the upload is carried out and answered with 200; the ETag
    // header alone differs. "bare" is the MD5 without its quotes, and "multi" begins with the
    // quoted MD5 and has more text after it.
    ASSERT_GT(service().scriptFault({.method = "PUT", .pathPrefix = "/__storage/", .times = 1, .etag = c.mode}), 0);
    const auto put = service().request("PUT", url, "bytes");
    EXPECT_EQ(put.status, 200);
    EXPECT_TRUE(c.expected(put.headers.value("etag"))) << put.headers.value("etag").constData();
    EXPECT_EQ(service().storedObject("uploads/rec_43/part-1"), "bytes") << "the route still stores the body";
  }
}

TEST_F(FakeServiceTests, ResetReturnsToTheSeedAndForgetsFaultsLogAndStorage) {
  // The full state is kept for the comparison after the reset. Its main values are also checked
  // here one by one, because other tests name the demo account, its token and its files directly.
  const auto seeded = jsonObject(service().request("GET", "/__control/state").body);
  const QJsonObject account = seeded["accounts"].toArray().at(0).toObject();
  EXPECT_EQ(account["email"], "demo@vantrel.test");
  EXPECT_EQ(account["password"], "demo-password");
  EXPECT_EQ(account["name"], "Demo User");
  EXPECT_EQ(seeded["tokens"].toObject()["demo-token"], account["id"]);
  EXPECT_EQ(seeded["teams"].toArray().at(0).toObject()["name"], "Demo Team");
  const QJsonArray files = seeded["files"].toArray();
  EXPECT_EQ(files.size(), 8) << "six of the Demo Team (two with UUID ids), two of the Personal team";
  for (const auto& file : files) {
    const auto f = file.toObject();
    EXPECT_TRUE(f["mimeType"] == "video/mp4" || f["mimeType"] == "audio/mp4") << qPrintable(f["id"].toString());
    EXPECT_GT(f["duration"].toDouble(), 0);
    // Video recordings have a poster; the audio one has none.
    EXPECT_EQ(f["thumbnailUrl"].isString(), f["mimeType"] == "video/mp4") << qPrintable(f["id"].toString());
  }
  EXPECT_EQ(seeded["folders"].toArray().size(), 2);

  const auto replaced = service().request("PUT", "/__control/state", R"({"files": [], "folders": []})",
                                          {{"Content-Type", "application/json"}});
  ASSERT_EQ(replaced.status, 200) << replaced.body.constData();
  service().scriptFault({.path = "/v2/health", .status = 503});
  const QString url = service().presign("uploads/r/part-1");
  service().request("PUT", url, "bytes");
  service().request("GET", "/v2/health");
  // Makes sure the replacement really took effect. Otherwise the comparison with the seed after
  // the reset would prove nothing.
  ASSERT_TRUE(jsonObject(service().request("GET", "/__control/state").body)["files"].toArray().isEmpty());

  service().reset();
  EXPECT_EQ(jsonObject(service().request("GET", "/__control/state").body), seeded);
  // This has to come before the two requests at the end, which go to service routes and would be
  // logged. Reading the state just above is a control call and leaves no entry.
  EXPECT_TRUE(service().requests().isEmpty());
  EXPECT_TRUE(service().storedObject("uploads/r/part-1").isEmpty());
  EXPECT_EQ(service().request("PUT", url, "bytes").status, 403) << "presigned URLs end with a reset";
  EXPECT_EQ(service().request("GET", "/v2/health").status, 200) << "faults end with a reset";
}

TEST_F(FakeServiceTests, SocketConnectionNeedsAKnownTokenAndReceivesEmittedEvents) {
  // In these packets the first digit is the Engine.IO type and the second the Socket.IO type: "0"
  // opens the session, "40" connects, "44" refuses a connection and "42" carries an event. The
  // open packet arrives before any token is sent, so it says nothing yet about being accepted.
  RawSocketIo accepted(service());
  ASSERT_FALSE(accepted.waitFor("0{").isEmpty()) << "no Engine.IO open packet";
  accepted.send(R"(40{"token":"demo-token"})");
  ASSERT_TRUE(accepted.waitFor("40").contains("\"sid\""));

  RawSocketIo refused(service());
  ASSERT_FALSE(refused.waitFor("0{").isEmpty());
  refused.send(R"(40{"token":"stolen-token"})");
  EXPECT_FALSE(refused.waitFor("44").isEmpty()) << "an unknown token must be refused";

  RawSocketIo anonymous(service());
  ASSERT_FALSE(anonymous.waitFor("0{").isEmpty());
  anonymous.send("40");
  EXPECT_FALSE(anonymous.waitFor("44").isEmpty()) << "a connection without auth must be refused";

  // The result counts the sockets reached. Three are open at the transport level or were until
  // their refusal, but just the one with a known token may count.
  EXPECT_EQ(service().emitSocketEvent("update", QJsonObject{{"fileId", "file_a1c4e8f0"}}), 1);
  const QString event = accepted.waitFor("42");
  ASSERT_FALSE(event.isEmpty());
  // Cutting off the two digits "42" leaves a JSON array with the event name first and its data
  // second.
  EXPECT_EQ(QJsonDocument::fromJson(event.mid(2).toUtf8()).array(),
            (QJsonArray{"update", QJsonObject{{"fileId", "file_a1c4e8f0"}}}));
  // Proving that nothing arrives means waiting out the full time, so it is kept to 200 ms. The
  // accepted peer has already received the event by then, so a wrongly sent copy would be on its
  // way as well.
  EXPECT_TRUE(refused.waitFor("42", 200).isEmpty());
}

}  // namespace
