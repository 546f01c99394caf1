// The single upload and the link import against the fake service: one
// streamed PUT, a PUT that is not answered 200 fails the upload before any
// finalize, the content types, the two readers of a finalize answer.
#include "TestWait.h"
#include "UploadTestKit.h"

#include "services/ApiException.h"
#include "services/UploadService.h"
#include "services/models/FinalizeUploadResponse.h"
#include "services/models/JsonReadError.h"
#include "services/socket/ImportPayload.h"
#include "services/socket/SocketService.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using app::UploadService;
using namespace uploadtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QString kTeam = QStringLiteral("team_4b81d0e2");

// The fixture keeps one service per test, built on the `api` that the base fixture holds. The
// order matters at both ends: `api` is dereferenced only after the base's SetUp has run, and the
// service is dropped before the base's TearDown.
class SingleUpload : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    uploads = std::make_unique<UploadService>(*api);
  }
  void TearDown() override {
    // The service was given a reference to `*api`, so it has to go first.
    uploads.reset();
    UploadServiceTest::TearDown();
  }

  // The callers' order: URL, PUT, finalize.
  static QCoro::Task<app::FinalizeUploadResponse> upload(UploadService& service, QString path, QString name,
                                                         std::vector<std::pair<qint64, qint64>>* progress) {
    // This is a coroutine: `path` and `name` are copied into its frame and survive the
    // suspensions, while `service` and `progress` are only referred to and must outlive the task.
    // The content type is derived from the name here and goes out with the request for the URL.
    auto url = service.getUploadUrl(name, QStringLiteral("recents"), kTeam, UploadService::contentTypeFor(name));
    const app::GetUploadUrlResponse granted = co_await url;
    // An empty list of grants gives default-constructed params here instead of an access out of
    // range.
    const app::UploadParams params = granted.uploadParams.value(0);
    auto put = service.uploadFile(path, params.uploadUrl,
                                  [progress](qint64 sent, qint64 total) { progress->emplace_back(sent, total); }, name);
    // A failed PUT throws out of the coroutine at this point, so the finalize below is never
    // started. The test of refused PUTs rests on that.
    co_await put;
    auto finalize = service.finalizeUpload(kTeam, QStringLiteral("recents"), params.fileId, name);
    co_return co_await finalize;
  }

  std::unique_ptr<UploadService> uploads;
};

}  // namespace

TEST_F(SingleUpload, OneMiBGoesByOnePutAndArrivesByteIdentical) {
  // The extension is upper case on purpose: the PUT and the finalize must both still say
  // video/mp4.
  const QString path = writeRandomFile(dir, QStringLiteral("clip.MP4"), kMiB, 1);
  std::vector<std::pair<qint64, qint64>> progress;
  const auto outcome = drive(upload(*uploads, path, QStringLiteral("clip.MP4"), &progress), time.clock);
  ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  EXPECT_TRUE(outcome.value->success);
  const QString fileId = outcome.value->file.id;
  EXPECT_FALSE(fileId.isEmpty());

  const QJsonArray puts = requestsTo("PUT", "/__upload/");
  ASSERT_EQ(puts.size(), 1);
  const QJsonObject headers = puts.at(0)["headers"].toObject();
  EXPECT_EQ(headers.value("Content-Type").toString(), "video/mp4");
  EXPECT_EQ(headers.value("Content-Length").toString(), QString::number(kMiB));
  // The granted URL has to be enough for the PUT; the API's own credentials must not travel to it.
  EXPECT_FALSE(headers.contains("Authorization"));
  EXPECT_TRUE(puts.at(0)["body"].toString().isEmpty());  // the bytes stay out of the log
  QFile local(path);
  ASSERT_TRUE(local.open(QIODevice::ReadOnly));
  // The bytes are compared inside EXPECT_TRUE because EXPECT_EQ would print both mebibytes on a
  // mismatch.
  EXPECT_TRUE(controlBytes(QStringLiteral("/__control/uploads/") + fileId + "/file") == local.readAll());
  // The log holds the request body as text, so it is parsed again. Comparing whole objects makes
  // an additional key fail as much as a missing one.
  const QJsonObject finalize = QJsonDocument::fromJson(requestsTo("POST", "/files/upload/finalize/").at(0)["body"].toString().toUtf8()).object();
  EXPECT_EQ(finalize, (QJsonObject{{"file", QJsonObject{{"fileId", fileId}, {"contentType", "video/mp4"}, {"name", "clip.MP4"}}}}));
  EXPECT_EQ(requestsTo("POST", "/files/upload/urls/").at(0)["path"].toString(), "/v2/files/upload/urls/" + kTeam + "/recents/");
}

TEST_F(SingleUpload, APutNotAnsweredTwoHundredFailsTheUploadAndNothingIsFinalized) {
  struct Case {
    const char* name;
    int status;
    QString failure;
  };
  // 201 is a success by HTTP's classes and still has to fail the upload. Its row expects the
  // service's own sentence, the other two only look for the number in the failure's text.
  const std::vector<Case> cases = {
      {"201", 201, "Upload failed with status: 201"},
      {"403", 403, "403"},
      {"500", 500, "500"},
  };
  const QString path = writeRandomFile(dir, QStringLiteral("voice.opus"), 64 * 1024, 2);
  for (const Case& c : cases) {
    // The rows share one fake service. Resetting it first keeps one row's fault and logged
    // requests out of the next row's checks.
    service().reset();
    testsupport::ScriptedFault refused;
    refused.method = "PUT";
    refused.pathPrefix = "/__upload/";
    refused.status = c.status;
    service().scriptFault(refused);
    std::vector<std::pair<qint64, qint64>> progress;
    const auto outcome = drive(upload(*uploads, path, QStringLiteral("voice.opus"), &progress), time.clock);
    EXPECT_TRUE(failureText(outcome.failure).contains(c.failure)) << c.name << ": " << failureText(outcome.failure).toStdString();
    EXPECT_TRUE(requestsTo("POST", "/files/upload/finalize/").isEmpty()) << c.name;
    // A failed upload must leave the progress at zero, not at the share that had gone out.
    EXPECT_EQ(uploads->uploadProgress(), 0.0) << c.name;
  }
}

TEST_F(SingleUpload, RefusedRequestsRaiseWithThePrefixAndTheBody) {
  struct Case {
    const char* name;
    QString path;
    // The three calls have different result types, so each is wrapped in a coroutine answering a
    // plain bool and fits one table. The lambdas capture nothing, so their coroutine frames depend
    // on no closure.
    std::function<QCoro::Task<bool>(UploadService&)> call;
    QString message;
  };
  const std::vector<Case> cases = {
      {"upload URL", "/v2/files/upload/urls/",
       [](UploadService& s) -> QCoro::Task<bool> {
         auto t = s.getUploadUrl("a.mp4", "recents", kTeam, "video/mp4");
         co_await t;
         co_return true;
       },
       R"(Failed to get upload URL: Failed to get upload URL: {"message":"busy"})"},
      {"finalize", "/v2/files/upload/finalize/",
       [](UploadService& s) -> QCoro::Task<bool> {
         auto t = s.finalizeUpload(kTeam, "recents", "file_1", "a.mp4");
         co_await t;
         co_return true;
       },
       R"(Failed to finalize upload: Failed to finalize upload: {"message":"busy"})"},
      {"link import", "/v2/files/import/",
       [](UploadService& s) -> QCoro::Task<bool> {
         auto t = s.importUrl("https://example.test/a.mp4", "recents", kTeam);
         co_await t;
         co_return true;
       },
       R"(Failed to import URL: Failed to import URL: {"message":"busy"})"},
  };
  for (const Case& c : cases) {
    service().reset();
    testsupport::ScriptedFault busy;
    busy.pathPrefix = c.path;
    busy.status = 500;
    // As compact JSON this object is {"message":"busy"}, the tail of each expected message.
    busy.body = QJsonObject{{"message", "busy"}};
    service().scriptFault(busy);
    const auto outcome = drive(c.call(*uploads), time.clock);
    EXPECT_EQ(failureText(outcome.failure), c.message) << c.name;
  }
}

TEST_F(SingleUpload, ALinkImportAnswersItsFileIdAndItsSocketUpdatesFollow) {
  // The socket's callback writes to these two by reference. They are declared before the socket,
  // so they are destroyed after it.
  QStringList statuses;
  QString updatedId;
  app::SocketService socket(
      [&](const app::SocketMessage& message) {
        if (message.type != QLatin1String("import")) return;
        const app::ImportPayload payload = app::ImportPayload::fromJson(message.payload);
        updatedId = payload.fileId;
        statuses << payload.status;
      },
      QStringLiteral("demo-token"));
  // The socket's own timers run on the app clock: here time stands still.
  ASSERT_TRUE(testsupport::waitUntil([&] { return socket.isConnected(); }));
  // The import starts only once the socket is connected; an update sent earlier could be missed,
  // and the count of three below would never be reached.
  const auto outcome = sessiontest::run(uploads->importUrl(QStringLiteral("https://media.example.test/talk.mp4"),
                                                           QStringLiteral("recents"), kTeam));
  ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  EXPECT_TRUE(outcome.value->value("success").toBool());
  const QJsonObject data = outcome.value->value("data").toObject();
  const QString fileId = data.value("fileId").toString();
  EXPECT_TRUE(fileId.startsWith("imp_"));
  EXPECT_EQ(data.value("name").toString(), "talk.mp4");
  EXPECT_EQ(data.value("status").toString(), "pending");
  const QJsonObject body = QJsonDocument::fromJson(requestsTo("POST", "/files/import/").at(0)["body"].toString().toUtf8()).object();
  // The import sends an `options` object even when there is nothing to put in it.
  EXPECT_EQ(body, (QJsonObject{{"url", "https://media.example.test/talk.mp4"}, {"options", QJsonObject()}}));
  // The updates arrive after the import's answer, so they are waited for. With EXPECT in place of
  // ASSERT, a time-out still reaches the comparison below, which prints the statuses that did
  // come.
  EXPECT_TRUE(testsupport::waitUntil([&] { return statuses.size() == 3; }));
  // "pending" is told by the answer alone; the socket's updates begin at "downloading".
  EXPECT_EQ(statuses, (QStringList{"downloading", "processing", "completed"}));
  EXPECT_EQ(updatedId, fileId);
  EXPECT_EQ(control("/__control/imports/" + fileId).value("status").toString(), "completed");
}

TEST(UploadContentTypes, ByExtensionLowerCased) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"a.MP4", "video/mp4"},        {"b.mov", "video/quicktime"}, {"c.m4a", "audio/x-m4a"},
      {"d.opus", "audio/opus"},      {"e.3gp", "video/3gpp"},      {"f.tar.flac", "audio/flac"},
      {"noextension", "application/octet-stream"},                 {"g.txt", "application/octet-stream"},
  };
  // Only the last suffix counts, so f.tar.flac is audio/flac. A name without a suffix and one with
  // a suffix that has no type of its own both fall back to application/octet-stream.
  for (const auto& [name, type] : cases) EXPECT_EQ(UploadService::contentTypeFor(name), type) << name;
}

TEST(FinalizeAnswers, TheSingleUploadReadsAMissingSuccessAsARefusalTheMultipartAsSuccess) {
  // The server's key is `_id`; the rows below expect it back as `file.id`.
  const QJsonObject file{{"_id", "file_1"}, {"name", "Standup"}};
  struct Case {
    const char* name;
    QJsonObject body;
    bool single;
    bool multipart;
  };
  const std::vector<Case> cases = {
      {"no success", {{"data", QJsonObject{{"file", file}}}}, false, true},
      {"success true", {{"success", true}, {"data", QJsonObject{{"file", file}}}}, true, true},
      {"success false", {{"success", false}, {"data", QJsonObject{{"file", file}}}}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::FinalizeUploadResponse::fromSingleUploadAnswer(c.body).success, c.single) << c.name;
    EXPECT_EQ(app::FinalizeUploadResponse::fromMultipartAnswer(c.body).success, c.multipart) << c.name;
    EXPECT_EQ(app::FinalizeUploadResponse::fromSingleUploadAnswer(c.body).file.id, "file_1") << c.name;
  }
  // The readers also differ when `data` is absent: the single upload's throws, the multipart's
  // goes on with an empty file id.
  EXPECT_THROW(app::FinalizeUploadResponse::fromSingleUploadAnswer(QJsonObject{{"success", true}}), app::JsonReadError);
  EXPECT_EQ(app::FinalizeUploadResponse::fromMultipartAnswer(QJsonObject{{"success", true}}).file.id, "");
}
