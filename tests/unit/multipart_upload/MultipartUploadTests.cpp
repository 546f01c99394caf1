// The multipart client against the fake service: parts, batches, the
// storage's and the fallback's answers, finalize checks, a file that
// shrinks, and uploads that survive faults on every third part PUT.
#include "TestWait.h"
#include "UploadTestKit.h"

#include "services/MultipartUploadService.h"
#include "services/UploadSourceResolver.h"
#include "services/models/multipart_upload/UploadSourceType.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

using app::ChunkInfo;
using app::MultipartUploadService;
using app::MultipartUploadSession;
using namespace uploadtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The part size the default configuration uses. The sizes, offsets and request counts expected
// below are worked out from it.
constexpr qint64 kPart = 5 * kMiB;

// The session as it stood at finalize, with the tag of each part, and the service's answer to the
// finalize request.
struct Uploaded {
  MultipartUploadSession session;
  QJsonObject finalized;
};

// Drives whole uploads through the real client and compares them with what the fake service
// recorded. Most tests script their faults first, then call run() and look at its outcome, the
// request log and inspect().
class MultipartUpload : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    uploads = std::make_unique<MultipartUploadService>(app::MultipartUploadConfig{}, *api);
  }
  void TearDown() override {
    uploads.reset();
    UploadServiceTest::TearDown();
  }

  // What every caller does: init, the parts, finalize; abort on a failure after the init.
  static QCoro::Task<Uploaded> upload(MultipartUploadService& service, QString path,
                                      std::function<void(const MultipartUploadSession&)> afterInit = {},
                                      MultipartUploadService::Progress onProgress = {}) {
    auto init = service.initializeUpload(path, QStringLiteral("Standup"), QStringLiteral("video/mp4"),
                                         QStringLiteral("team_4b81d0e2"), QStringLiteral("recents"),
                                         app::UploadSourceResolver::resolve(app::UploadSourceType::import));
    // Outside the try block: when the init itself fails there is no session yet, so there is
    // nothing to abort.
    MultipartUploadSession session = co_await init;
    // The first moment the upload's id is known and the last before a part is sent, so a test can
    // script a fault for a path that contains the id.
    if (afterInit) afterInit(session);
    // A catch handler cannot contain co_await. The exception is kept here, the abort is awaited
    // after the handler, and then the exception is thrown on to the caller.
    std::exception_ptr failure;
    try {
      auto parts = service.uploadChunksParallel(session.chunks, onProgress, session);
      const QList<ChunkInfo> uploaded = co_await parts;
      // Finalize checks the parts inside the session, and those from the init are still marked as
      // not uploaded. Without this copy it would refuse a complete upload.
      session = session.copyWith(uploaded);
      auto finalize = service.finalizeUpload(session, session.fileName);
      const QJsonObject answer = co_await finalize;
      co_return Uploaded{session, answer};
    } catch (...) {
      failure = std::current_exception();
    }
    auto abort = service.abortMultipartUpload(session);
    co_await abort;
    std::rethrow_exception(failure);
  }

  sessiontest::Outcome<Uploaded> run(const QString& path,
                                     std::function<void(const MultipartUploadSession&)> afterInit = {},
                                     MultipartUploadService::Progress onProgress = {}) {
    // A thrown error ends up in the outcome's failure, so a test can check its text instead of
    // catching it.
    return drive(upload(*uploads, path, std::move(afterInit), std::move(onProgress)), time.clock);
  }

  // The fake service's own record of an upload: its parts, its source and, once finalized, the
  // checksum and size of the joined file.
  QJsonObject inspect(const QString& fileId) { return control(QStringLiteral("/__control/multipart/") + fileId); }

  std::unique_ptr<MultipartUploadService> uploads;
};

}  // namespace

TEST_F(MultipartUpload, TwelveMiBGoUpAsFiveFiveAndTwoMiBPartsAndArriveByteIdentical) {
  const QString path = writeRandomFile(dir, QStringLiteral("twelve.mp4"), 12 * kMiB, 12);
  std::vector<double> progress;
  const auto outcome = run(path, {}, [&](double p) { progress.push_back(p); });
  ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  const Uploaded& done = *outcome.value;
  EXPECT_TRUE(done.finalized.value("success").toBool());

  const QJsonObject upload = inspect(done.session.fileId);
  QList<qint64> sizes;
  for (const QJsonValue& part : upload.value("parts").toArray()) sizes << part["size"].toInteger();
  EXPECT_EQ(sizes, (QList<qint64>{kPart, kPart, 2 * kMiB}));
  EXPECT_EQ(upload.value("source").toString(), "multipart-upload-file-macos");
  EXPECT_EQ(upload.value("finalized")["md5"].toString().toLatin1(), md5Of(path));
  QFile local(path);
  ASSERT_TRUE(local.open(QIODevice::ReadOnly));
  // Compared as a plain bool, so a mismatch does not print both 12 MiB buffers.
  EXPECT_TRUE(controlBytes(QStringLiteral("/__control/multipart/") + done.session.fileId + "/file") == local.readAll());

  // Each part's tag is the storage's, without its quotes; the bytes go without the bearer.
  for (const ChunkInfo& chunk : done.session.chunks) {
    // Part numbers start at 1 and the array at 0.
    EXPECT_EQ(chunk.etag, upload.value("parts").toArray().at(chunk.partNumber - 1)["etag"].toString());
  }
  const QJsonArray puts = requestsTo("PUT", "/__multipart/");
  ASSERT_EQ(puts.size(), 3);
  for (const QJsonValue& put : puts) {
    const QJsonObject headers = put["headers"].toObject();
    EXPECT_FALSE(headers.contains("Authorization"));
    EXPECT_FALSE(headers.contains("Content-Type"));
    EXPECT_TRUE(headers.value("Content-Length").toString() == QString::number(kPart) ||
                headers.value("Content-Length").toString() == QString::number(2 * kMiB));
  }
  // The whole body is compared, so a field added to the finalize request fails here too.
  const QJsonObject finalize = QJsonDocument::fromJson(requestsTo("PUT", "/finalize/").at(0)["body"].toString().toUtf8()).object();
  EXPECT_EQ(finalize, (QJsonObject{{"file", QJsonObject{{"contentType", "video/mp4"}, {"name", "Standup"},
                                                         {"description", ""}, {"notes", QJsonArray()}}}}));
  // One batch: the parts marked uploaded change only when it ends, so each
  // report counts the reporting part alone, at most the 5 MiB of 12.
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(*std::max_element(progress.begin(), progress.end()), 5.0 / 12.0);
  EXPECT_GE(*std::min_element(progress.begin(), progress.end()), 0.0);
}

TEST_F(MultipartUpload, PartBoundaries) {
  struct Case {
    const char* name;
    qint64 total;
    std::vector<std::pair<qint64, qint64>> parts;  // start, end inclusive
  };
  // Ends are inclusive, so a part's size is end - start + 1. One byte over 5 MiB gives a second
  // part that starts and ends at byte 5242880 and holds one byte; 10 bytes over six parts give a
  // seventh from 6 * kPart to 6 * kPart + 9.
  const std::vector<Case> cases = {
      {"empty file: no parts", 0, {}},
      {"exactly one part", kPart, {{0, kPart - 1}}},
      {"one byte over", kPart + 1, {{0, kPart - 1}, {kPart, kPart}}},
      {"seven parts", 6 * kPart + 10, {{0, kPart - 1}, {kPart, 2 * kPart - 1}, {2 * kPart, 3 * kPart - 1},
                                        {3 * kPart, 4 * kPart - 1}, {4 * kPart, 5 * kPart - 1},
                                        {5 * kPart, 6 * kPart - 1}, {6 * kPart, 6 * kPart + 9}}},
  };
  for (const Case& c : cases) {
    const QList<ChunkInfo> chunks = MultipartUploadService::calculateChunks(c.total, kPart);
    // Must stop the test on a mismatch, because the loop below indexes the expected parts by the
    // actual count.
    ASSERT_EQ(chunks.size(), qsizetype(c.parts.size())) << c.name;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].partNumber, i + 1) << c.name;
      EXPECT_EQ(chunks[i].startByte, c.parts[size_t(i)].first) << c.name;
      EXPECT_EQ(chunks[i].endByte, c.parts[size_t(i)].second) << c.name;
      EXPECT_EQ(chunks[i].size, chunks[i].endByte - chunks[i].startByte + 1) << c.name;
      EXPECT_FALSE(chunks[i].isUploaded) << c.name;
    }
  }
}

TEST_F(MultipartUpload, AnEmptyFileIsFinalizedWithoutParts) {
  const auto outcome = run(writeRandomFile(dir, QStringLiteral("empty.m4a"), 0, 1));
  ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  EXPECT_TRUE(outcome.value->session.chunks.isEmpty());
  // The default of -1 tells a missing size from a real size of 0.
  EXPECT_EQ(inspect(outcome.value->session.fileId).value("finalized")["size"].toInt(-1), 0);
}

TEST_F(MultipartUpload, SevenPartsGoInBatchesOfThree) {
  const QString path = writeRandomFile(dir, QStringLiteral("seven.mp4"), 6 * kPart + 10, 7);
  // Part 3 answers late: a batch waits for all of its parts before the next one asks for URLs.
  const auto outcome = run(path, [&](const MultipartUploadSession& s) {
    // Scripted after the init because the storage path contains the upload's id.
    testsupport::ScriptedFault slow;
    slow.method = "PUT";
    slow.path = "/__multipart/" + s.uploadId + "/3";
    slow.delayMs = 400;
    service().scriptFault(slow);
  });
  ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  const QJsonArray log = service().requests();
  // Gives the time in seconds at which the first request of a kind for a part reached the service,
  // or -1 when there was none. The kind tells the request for a part's URL from the PUT of its
  // bytes.
  auto arrival = [&](const QString& kind, int part) {
    for (const QJsonValue& r : log) {
      const QString p = r["path"].toString();
      if (p.contains(kind) && p.endsWith("/" + QString::number(part))) return r["at"].toDouble();
    }
    return -1.0;
  };
  // The log holds arrival times, so the 400 ms delay is added to get the moment part 3 was
  // answered.
  const double slowDone = arrival("/__multipart/", 3) + 0.4;
  // Parts 4 to 6 ask for their URLs only after that answer, although parts 1 and 2 were done
  // earlier. Parts 1 to 3 all asked before it, which shows that they ran side by side.
  for (int part = 4; part <= 6; ++part) EXPECT_GE(arrival("/url/", part), slowDone) << part;
  for (int part = 1; part <= 3; ++part) EXPECT_LT(arrival("/url/", part), slowDone) << part;
  // Part 7 is a batch of its own and follows the second one.
  EXPECT_GT(arrival("/url/", 7), arrival("/__multipart/", 6));
  EXPECT_EQ(inspect(outcome.value->session.fileId).value("finalized")["md5"].toString().toLatin1(), md5Of(path));
}

TEST_F(MultipartUpload, StorageAndFallbackAnswers) {
  struct Case {
    const char* name;
    std::vector<testsupport::ScriptedFault> faults;
    bool succeeds;
    int storagePuts;
    int fallbacks;
    QString failure;  // part of the failure's text
  };
  // A times value above 0 limits the fault to that many requests; after them the storage answers
  // normally.
  auto storage = [](int status, int times = 0) {
    testsupport::ScriptedFault f;
    f.method = "PUT";
    f.pathPrefix = "/__multipart/";
    f.status = status;
    f.times = times;
    return f;
  };
  auto fallback = [](int status, int times = 0) {
    testsupport::ScriptedFault f;
    f.method = "POST";
    f.pathPrefix = "/v2/files/upload/multipart/fallback/";
    f.status = status;
    f.times = times;
    return f;
  };
  // Leaves the status alone and changes only the form of the ETag header in the storage's answer.
  auto etag = [](const QString& mode) {
    testsupport::ScriptedFault f;
    f.method = "PUT";
    f.pathPrefix = "/__multipart/";
    f.etag = mode;
    return f;
  };
  auto storageDrops = [] {
    testsupport::ScriptedFault f;
    f.method = "PUT";
    f.pathPrefix = "/__multipart/";
    f.drop = true;
    return f;
  };
  // Refuses the request for a part's URL. That comes before the storage, so neither a PUT nor a
  // fallback follows.
  testsupport::ScriptedFault urlRefused;
  urlRefused.method = "PUT";
  urlRefused.pathPrefix = "/v2/files/upload/multipart/url/";
  urlRefused.status = 500;
  // Each attempt at a part tries the storage first and turns to the fallback when that gives no
  // usable answer. With two 500s from each, attempts one and two cost a PUT and a fallback apiece
  // and the third PUT succeeds: 3 PUTs, 2 fallbacks. With one 503 and one 429, the second PUT
  // succeeds: 2 PUTs, 1 fallback. A fallback 404 ends the upload without another attempt.
  const std::vector<Case> cases = {
      {"quoted ETag stripped", {}, true, 1, 0, {}},
      {"bare ETag taken", {etag("bare")}, true, 1, 0, {}},
      {"storage 201: fallback", {storage(201)}, true, 1, 1, {}},
      {"storage 302: fallback", {storage(302)}, true, 1, 1, {}},
      {"storage 403: fallback", {storage(403)}, true, 1, 1, {}},
      {"missing ETag: fallback", {etag("missing")}, true, 1, 1, {}},
      {"multi-valued ETag: fallback", {etag("multi")}, true, 1, 1, {}},
      // On the connection kept from the case before, a drop without an answer
      // looks like a stale connection: the PUT goes once more on a new one.
      {"storage drops the connection: fallback", {storageDrops()}, true, 2, 1, {}},
      {"fallback 404 stops at once", {storage(403), fallback(404)}, false, 1, 1, "404"},
      {"fallback 500 retried, storage first again", {storage(500, 2), fallback(500, 2)}, true, 3, 2, {}},
      {"fallback 429 retried", {storage(503, 1), fallback(429, 1)}, true, 2, 1, {}},
      {"part URL 500 fails without retry", {urlRefused}, false, 0, 0, "Failed to get upload URL: HTTP 500"},
  };
  // 300 KiB fit in one part, so the request counts are the attempts for that part alone.
  const QString path = writeRandomFile(dir, QStringLiteral("small.mp4"), 300 * 1024, 3);
  const QByteArray md5 = md5Of(path);
  for (const Case& c : cases) {
    // Faults and logged requests of the case before would otherwise change this case's counts.
    service().reset();
    for (const auto& f : c.faults) service().scriptFault(f);
    const auto outcome = run(path);
    EXPECT_EQ(!outcome.failure, c.succeeds) << c.name << ": " << failureText(outcome.failure).toStdString();
    EXPECT_EQ(requestsTo("PUT", "/__multipart/").size(), c.storagePuts) << c.name;
    EXPECT_EQ(requestsTo("POST", "/fallback/").size(), c.fallbacks) << c.name;
    if (c.succeeds && outcome.value) {
      const QJsonObject upload = inspect(outcome.value->session.fileId);
      EXPECT_EQ(upload.value("finalized")["md5"].toString().toLatin1(), md5) << c.name;
      EXPECT_EQ(outcome.value->session.chunks.value(0).etag, upload.value("parts").toArray().at(0)["etag"].toString())
          << c.name;
    } else {
      EXPECT_TRUE(failureText(outcome.failure).contains(c.failure)) << c.name << ": " << failureText(outcome.failure).toStdString();
      // A failed upload is aborted exactly once and never finalized.
      EXPECT_EQ(requestsTo("DELETE", "/abort/").size(), 1) << c.name;
      EXPECT_EQ(requestsTo("PUT", "/finalize/").size(), 0) << c.name;
    }
  }
}

TEST_F(MultipartUpload, FinalizeRefusesPartsNotUploadedOrWithoutTagBeforeAnyRequest) {
  struct Case {
    const char* name;
    bool uploaded;
    // An empty tag and an absent one are separate cases here, and finalize reports them with the
    // same words.
    std::optional<QString> etag;
    QString failure;
  };
  const std::vector<Case> cases = {
      {"a part not uploaded", false, QString("abc"), "Cannot finalize: 1 chunks not uploaded"},
      {"an empty tag", true, QString(), "Cannot finalize: 1 chunks missing ETags"},
      {"no tag", true, std::nullopt, "Cannot finalize: 1 chunks missing ETags"},
  };
  for (const Case& c : cases) {
    MultipartUploadSession session;
    session.fileId = "file_x";
    session.uploadId = "upload_x";
    session.teamId = "team_4b81d0e2";
    session.folderId = "recents";
    // Ten bytes give a single part, which each case then marks in its own way.
    session.chunks = MultipartUploadService::calculateChunks(10, kPart);
    session.chunks[0].isUploaded = c.uploaded;
    session.chunks[0].etag = c.etag;
    // From here the log may hold only what finalize sends, which must be nothing: the check runs
    // on the session alone.
    service().clearRequests();
    const auto outcome = drive(uploads->finalizeUpload(session, "x"), time.clock);
    EXPECT_EQ(failureText(outcome.failure), c.failure) << c.name;
    EXPECT_TRUE(service().requests().isEmpty()) << c.name;
  }
}

TEST_F(MultipartUpload, AFileThatShrinksDuringTheUploadFailsWithTheSizeMismatch) {
  // 17 MiB make parts of 5, 5, 5 and 2 MiB. The first three form a batch, so part 4 is not read
  // until they are done.
  const QString path = writeRandomFile(dir, QStringLiteral("shrinking.mp4"), 3 * kPart + 2 * kMiB, 5);
  bool shrunk = false;
  // While the first batch is on its way, the file loses all but 100 bytes of its fourth part.
  const auto outcome = run(path, {}, [&](double) {
    // Progress is reported many times, but the file is cut only once. The cut falls behind the
    // third part, so the batch on its way still reads all its bytes.
    if (shrunk) return;
    shrunk = QFile::resize(path, 3 * kPart + 100);
  });
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(failureText(outcome.failure), "Chunk 4 size mismatch: expected 2097152 bytes, got 100 bytes");
  // Only the first batch reached the storage. The short read of part 4 is noticed before its PUT,
  // and the upload is then aborted.
  EXPECT_EQ(requestsTo("PUT", "/__multipart/").size(), 3);
  EXPECT_EQ(requestsTo("DELETE", "/abort/").size(), 1);
}

TEST_F(MultipartUpload, APartWhoseFileShrinksOnItsWayFailsAtOnceInsteadOfStalling) {
  // The part streams from the file: cut below the part while it is being sent,
  // its window runs dry. That must fail the send, not wait for bytes that never
  // come until the idle time-out (60 s per attempt, ten attempts).
  const QString path = writeRandomFile(dir, QStringLiteral("cut.mp4"), kPart, 6);
  bool cut = false;
  const auto outcome = drive(upload(*uploads, path, {},
                                    [&](double) {
                                      // The flag takes the result of the resize, so a cut that did
                                      // not succeed is tried again at the next report.
                                      if (!cut) cut = QFile::resize(path, kMiB);
                                    }),
                             time.clock, 30000);
  ASSERT_TRUE(cut);
  ASSERT_TRUE(outcome.failure);
  // The limit of 30 s given to drive() is half of one idle time-out, so an upload that waited for
  // missing bytes could not end in time with an error of its own.
  EXPECT_NE(failureText(outcome.failure).toStdString(), "timed out");
  // One PUT for each of the ten attempts: the file stays short, so each retry fails in the same
  // way.
  EXPECT_EQ(requestsTo("PUT", "/__multipart/").size(), 10);
  EXPECT_TRUE(requestsTo("PUT", "/finalize/").isEmpty());
}

TEST_F(MultipartUpload, TwentyUploadsOfRandomSizesSurviveFaultsOnEveryThirdPartPut) {
  testsupport::ScriptedFault every3;
  every3.method = "PUT";
  every3.pathPrefix = "/__multipart/";
  // Counts the PUTs of all twenty uploads together, so the refused part falls at a different place
  // from file to file.
  every3.every = 3;
  every3.status = 500;
  service().scriptFault(every3);
  // The fixed seed gives the same sizes on each run, so a failure can be repeated.
  QRandomGenerator random(20);
  for (int i = 0; i < 20; ++i) {
    // The upper bound is exclusive: sizes go from 1 byte to one byte less than 16 MiB, which is
    // one to four parts.
    const qint64 size = random.bounded(1, int(3 * kPart + kMiB));
    const QString path = writeRandomFile(dir, QStringLiteral("random-%1.mp4").arg(i), size, quint32(100 + i));
    const auto outcome = run(path);
    ASSERT_FALSE(outcome.failure) << i << ": " << failureText(outcome.failure).toStdString();
    EXPECT_EQ(inspect(outcome.value->session.fileId).value("finalized")["md5"].toString().toLatin1(), md5Of(path))
        << i << " (" << size << " bytes)";
    QFile::remove(path);
  }
  // Every third PUT was refused and its part went by the fallback.
  EXPECT_EQ(requestsTo("POST", "/fallback/").size(), requestsTo("PUT", "/__multipart/").size() / 3);
}

TEST(MultipartProgress, CountsTheUploadedPartsAndTheReportingPartsShare) {
  QList<ChunkInfo> chunks = MultipartUploadService::calculateChunks(10, 4);  // 4, 4, 2
  // Copying with a tag also marks the part as uploaded, so 4 of the 10 bytes count from the start.
  chunks[0] = chunks[0].copyWith("a");
  struct Case {
    int index;
    double fraction;
    double expected;
  };
  // Part 1 at half adds 2 bytes: (4 + 2) / 10 = 0.6. Part 2 holds only 2 bytes, so complete it
  // gives 0.6 as well. Index 7 is outside the list and adds nothing, which leaves 0.4.
  for (const Case& c : std::vector<Case>{{1, 0.5, 0.6}, {2, 1.0, 0.6}, {1, 0.0, 0.4}, {7, 1.0, 0.4}}) {
    EXPECT_DOUBLE_EQ(MultipartUploadService::calculateTotalProgress(chunks, c.index, c.fraction), c.expected)
        << c.index << " " << c.fraction;
  }
  // Without parts the total is 0 bytes; the answer is 0.0 and not the result of a division by
  // zero.
  EXPECT_EQ(MultipartUploadService::calculateTotalProgress({}, 0, 1.0), 0.0);
}

// Units are powers of 1024. Below 1024 the count is printed whole, above it with two decimals:
// 1536 / 1024 gives "1.50 KB".
TEST(MultipartSizes, LogTextOfTheFileSize) {
  const std::vector<std::pair<qint64, const char*>> cases = {
      {0, "0 B"}, {1023, "1023 B"}, {1536, "1.50 KB"}, {5 * kMiB, "5.00 MB"}, {1024 * kMiB, "1.00 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MultipartUploadService::formatSize(bytes), text) << bytes;
}
