#include "UploadEngineFixture.h"

#include "runner/recording/UploadPartBuffer.h"
#include "runner/upload/NativeUploadAdapter.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QUuid>

using runner::MacNativeUploadSession;
using runner::MacUploadSessionState;
using runner::NativeUploadAdapter;
using runner::UploadFailure;
using runner::UploadPartBuffer;
using testsupport::ScriptedFault;
using namespace std::chrono_literals;
using namespace uploadtest;

namespace {

const QString& kRoutes = kMultipartRoutes;

class WholeRecordingTest : public ScaledTimeTest {
 public:
  QString partUrlRoute(const MacNativeUploadSession& s, int n) {
    return kRoutes + "url/" + s.teamId + "/" + s.folderId + "/" + s.fileId + "/" + s.uploadId + "/" +
           QString::number(n);
  }

  // Moves the clock on by `span` in steps, letting the worker answer after each.
  void passTime(std::chrono::seconds span, std::chrono::seconds step = 5s) {
    for (auto passed = 0s; passed < span; passed += step) {
      clock.advance(step);
      // Each exchange has its deadline on this clock: the next step waits for
      // the service calls too, not only the part uploads.
      testsupport::waitUntil([&] { return manager->runningTransfers() == 0 && client.runningRequests() == 0; }, 5000);
      testsupport::drainEvents();
      QThread::msleep(1);
      testsupport::drainEvents();
    }
  }
};

TEST_F(WholeRecordingTest, ARecordingIsCompletedOnlyWithEveryPartAndOtherwiseKeepsItsBackup) {
  // A service that joins whatever parts it holds: a hole would pass as a success.
  ASSERT_EQ(service().request("POST", "/__control/multipart_assembly", R"({"mode": "lenient"})").status, 200);
  struct Row {
    const char* name;
    std::function<void(WholeRecordingTest&, const MacNativeUploadSession&)> arrange;
    QString reason;  // empty: the recording completes
  };
  const std::vector<Row> rows = {
      {"part 2's URL is refused once",
       [](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = t.partUrlRoute(s, 2), .status = 500, .times = 1});
       },
       {}},
      {"part 2's URL is refused every time",
       [](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = t.partUrlRoute(s, 2), .status = 500});
       },
       "HTTP 500"},
      {"part 2 cannot be kept in its file",
       [](auto& t, const auto& s) { QDir().mkpath(t.manager->partFilePath(s.id, 2)); },
       "Failed to write temp file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.clear();
    UploadPartBuffer::Config config;
    config.teamId = "team_1";
    config.folderId = "folder_1";
    config.fileName = "Standup.mp4";
    config.contentType = "video/mp4";
    config.localFilePath = dir.filePath("Standup.mp4");
    auto adapter = std::make_shared<NativeUploadAdapter>(*manager, runner::MacUploadSourceType::screen);
    UploadPartBuffer buffer(config, notifications);
    buffer.setUploadDelegate(adapter);
    int backupFinalized = 0;
    buffer.setSegmentBackup({QString("backup-1"), [](const QString&) {}, [&] { ++backupFinalized; }});
    buffer.initializeMultipartUpload();
    ASSERT_TRUE(runUntil([&] { return buffer.isMultipartReady(); }));
    const MacNativeUploadSession session = *manager->getSession(*adapter->sessionId());
    row.arrange(*this, session);

    QByteArray stream;
    for (int n = 1; n <= 4; ++n) {
      const QByteArray segment = partBytes(n, n < 4 ? UploadPartBuffer::kFixedPartSize : 70001);
      stream += segment;
      buffer.appendSegment(segment, n);
    }
    std::optional<std::optional<UploadFailure>> finished;
    buffer.finish([&](const std::optional<UploadFailure>& f) { finished = f; });
    ASSERT_TRUE(runUntil([&] { return finished.has_value(); }, 60000));
    service().clearFaults();

    if (row.reason.isEmpty()) {
      EXPECT_FALSE(finished->has_value()) << (*finished)->description.toStdString();
      EXPECT_EQ(joinedFile(session.fileId), stream);
      EXPECT_EQ(backupFinalized, 1);
      EXPECT_EQ(finalizeRequests(session), 1);
      continue;
    }
    // Never finalised: the service still holds an open upload, the crash
    // backup stays, and the app hears why.
    ASSERT_TRUE(finished->has_value());
    EXPECT_TRUE((*finished)->description.contains(row.reason)) << (*finished)->description.toStdString();
    EXPECT_EQ(finalizeRequests(session), 0);
    EXPECT_EQ(serviceUpload(session.fileId).value("state").toString(), "open");
    EXPECT_EQ(backupFinalized, 0);
    EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::failed);
    ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadFailed).empty(); }));
    EXPECT_TRUE(heardNamed(runner::kMacUploadCompleted).empty());
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
  }
}

TEST_F(WholeRecordingTest, ALostLinkOrAStaleTokenHoldsTheSessionUntilTheyAreBack) {
  // A loopback port that nobody listens on.
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  const auto unreachable = [&] {
    QUrl url(service().apiBaseUrl());
    url.setPort(closedPort);
    return url.toString();
  };
  struct Row {
    const char* name;
    bool afterTheParts;  // the outage begins once the part is in, so it meets the finalisation
    std::function<void(WholeRecordingTest&)> cut, restore;
    QString attempts;  // where the tries can be counted; empty: they never reach the service
    bool goesAtOnce;   // the restore is heard; otherwise the next try finds the link back
  };
  const std::vector<Row> rows = {
      {"stale token", false, [](auto& t) { t.client.updateAuthToken("stale-token"); },
       [](auto& t) {
         t.client.updateAuthToken("demo-token");
         t.manager->retryWaitingUploads();
       },
       kRoutes + "url/", true},
      {"service unreachable", false,
       [&](auto& t) { t.client.configure(unreachable(), "demo-token"); },
       [](auto& t) {
         t.client.configure(t.service().apiBaseUrl(), "demo-token");
         t.manager->retryWaitingUploads();
       },
       {}, true},
      {"object store drops every part", false,
       [](auto& t) { t.service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .drop = true}); },
       [](auto& t) { t.service().clearFaults(); }, kPartPrefix, false},
      {"stale token at the finalisation", true, [](auto& t) { t.client.updateAuthToken("stale-token"); },
       [](auto& t) {
         t.client.updateAuthToken("demo-token");
         t.manager->retryWaitingUploads();
       },
       kRoutes + "finalize/", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.clear();
    const MacNativeUploadSession session = startSession();
    service().clearRequests();
    if (!row.afterTheParts) row.cut(*this);
    ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 5000)), std::nullopt);
    if (row.afterTheParts) {
      ASSERT_TRUE(runUntil([&] { return manager->getSession(session.id)->uploadedParts.size() == 1; }));
      row.cut(*this);
    }
    manager->markRecordingComplete(1, session.id, nullptr);

    // An hour without the link or a valid token: the session waits, its
    // tries spaced out to at most 5 minutes apart, none counted against the part.
    passTime(3600s);
    // A try may still be on its way when the hour ends (a loaded machine
    // answers late): it comes back to waiting.
    runUntil([&] {
      const auto s = manager->getSession(session.id);
      return s && s->state == MacUploadSessionState::uploading;
    }, 10000);
    const std::optional<MacNativeUploadSession> waiting = manager->getSession(session.id);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->state, MacUploadSessionState::uploading);
    for (const runner::MacFailedPart& p : waiting->failedParts) EXPECT_EQ(p.retryCount, 0);
    EXPECT_TRUE(heardNamed(runner::kMacUploadFailed).empty());
    EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::uploading);
    if (!row.attempts.isEmpty()) {
      const qsizetype tries = requestsUnder(row.attempts).size();
      EXPECT_GE(tries, 10);  // 2 s doubling to 300 s: about 20 in the hour
      EXPECT_LE(tries, 30);
    }

    row.restore(*this);
    const QDateTime restoredAt = clock.now();
    const auto completed = [&] { return !heardNamed(runner::kMacUploadCompleted).empty(); };
    if (!row.goesAtOnce) {
      // The next try comes within the 300 s spacing: timed at the part it
      // carries, not at the end of the upload, whose steps between requests
      // a loaded machine stretches.
      ASSERT_TRUE(runUntil([&] {
        const auto s = manager->getSession(session.id);
        return completed() || (s && s->uploadedParts.size() == 1);
      }));
      EXPECT_LE(restoredAt.secsTo(clock.now()), 302);
    }
    // Fine virtual steps: a loaded machine turns the loop more often before the worker answers.
    ASSERT_TRUE(runUntil(completed, 30000, std::chrono::milliseconds(20)));
    if (row.goesAtOnce) EXPECT_LE(restoredAt.secsTo(clock.now()), 3);
    EXPECT_EQ(joinedFile(session.fileId), partBytes(1, 5000));
    if (!row.afterTheParts) EXPECT_EQ(finalizeRequests(session), 1);
    EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::completed);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
  }
}

TEST_F(WholeRecordingTest, APartFileIsRemovedOnlyOnceTheStoredRecordSaysUploaded) {
  const MacNativeUploadSession session = startSession();
  // The store's writer held, as a slow disk would hold it.
  QSemaphore gate;
  storage->afterPendingWrites([&gate] { gate.acquire(); });
  struct Release {
    QSemaphore& gate;
    ~Release() { gate.release(); }
  } release{gate};
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 3000)), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] { return manager->getSession(session.id)->uploadedParts.size() == 1; }));
  QThread::msleep(200);
  testsupport::drainEvents();
  EXPECT_TRUE(QFileInfo::exists(manager->partFilePath(session.id, 1)))
      << "a kill now would leave a pending part with no file to send it from";
  gate.release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(manager->partFilePath(session.id, 1)); }));
  ASSERT_EQ(storedSession(session.id)->uploadedParts.size(), 1);
}

TEST_F(WholeRecordingTest, AResumedPartWithoutItsFileFailsTheSessionAndLeavesNoPartFile) {
  // A kill between the removal of a part file and the record of its upload
  // left this: part 1 pending with no file, part 2 pending with its file.
  MacNativeUploadSession s = earlierSession(MacUploadSessionState::uploading);
  s.pendingParts = {1, 2};
  s.nextPartNumber = 3;
  s.totalPartsExpected = 2;
  {
    QFile file(manager->partFilePath(s.id, 2));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(partBytes(2, 4000));
  }
  storage->saveSession(s);
  storage->waitForPendingWrites();

  manager->resumeIncompleteSessions();
  ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadFailed).empty(); }));
  const QString error = heardNamed(runner::kMacUploadFailed)[0].userInfo.value("error").toString();
  EXPECT_TRUE(error.startsWith("Part 1 cannot be sent again")) << error.toStdString();
  EXPECT_EQ(storedSession(s.id)->state, MacUploadSessionState::failed);
  EXPECT_EQ(storedSession(s.id)->lastError, error);
  EXPECT_EQ(finalizeRequests(s), 0);
  ASSERT_TRUE(runUntil([&] { return partFiles().isEmpty(); })) << partFiles().join(",").toStdString();
  // Nothing is left pulsing or waiting for it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock.pendingTimers() == 0; }));
}

TEST_F(WholeRecordingTest, ASessionFailedForGoodTakesItsOtherPartFilesWithIt) {
  const MacNativeUploadSession session = startSession();
  service().scriptFault(
      ScriptedFault{.method = "PUT", .path = kPartPrefix + session.uploadId + "/1", .status = 500});
  // Part 2 is on its way the whole time.
  service().scriptFault(
      ScriptedFault{.method = "PUT", .path = kPartPrefix + session.uploadId + "/2", .delayMs = 20000, .times = 1});
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
  ASSERT_EQ(sendPart(session.id, 2, partBytes(2, 1000)), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsUnder(kPartPrefix + session.uploadId + "/2").size() == 1; }));
  // Part 1's five attempts, 2 s apart, while part 2 is still held.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    clock.advance(500ms);
    QThread::msleep(10);
    return !heardNamed(runner::kMacUploadFailed).empty();
  }, 15000));
  service().clearFaults();
  EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::failed);
  EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
}

TEST_F(WholeRecordingTest, AResumeRacingTheFinalisationLeavesTheSessionToMemory) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    heard.clear();
    NativeUploadAdapter adapter(*manager, runner::MacUploadSourceType::audio);
    std::optional<runner::InitializeUploadResult> init;
    adapter.initializeUpload("team_1", "folder_1", "Call.m4a", "audio/mp4", std::nullopt, std::nullopt,
                             [&](const auto& r) { init = r; });
    ASSERT_TRUE(runUntil([&] { return init.has_value() && adapter.sessionId().has_value(); }));
    const MacNativeUploadSession session = *manager->getSession(*adapter.sessionId());
    int accepted = 0;
    for (int n = 1; n <= 2; ++n) {
      adapter.uploadChunk(partBytes(round + n, 3000 + n), n, [&](const auto& f) {
        EXPECT_FALSE(f.has_value());
        ++accepted;
      });
    }
    ASSERT_TRUE(runUntil([&] { return accepted == 2; }));
    std::optional<std::optional<UploadFailure>> finalized;
    adapter.finalizeUpload([&](const auto& f) { finalized = f; });
    // The app asks to resume while the session finalises, and just after.
    int afterwards = 0;
    ASSERT_TRUE(runUntil([&] {
      manager->resumeIncompleteSessions();
      if (finalized) ++afterwards;
      return afterwards > 20;
    }, 30000, 50ms));
    testsupport::drainEvents();
    EXPECT_FALSE(finalized->has_value());
    EXPECT_EQ(finalizeRequests(session), 1);
    EXPECT_EQ(heardNamed(runner::kMacUploadCompleted).size(), 1u);
    EXPECT_TRUE(heardNamed(runner::kMacUploadFailed).empty());
    EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::completed);
  }
}

// A writer's part buffer over the real adapter and manager.
struct BufferedRecording {
  std::shared_ptr<NativeUploadAdapter> adapter;
  std::unique_ptr<UploadPartBuffer> buffer;
  BufferedRecording(WholeRecordingTest& t, std::optional<std::int64_t> maxBuffer = std::nullopt) {
    UploadPartBuffer::Config config;
    config.teamId = "team_1";
    config.folderId = "folder_1";
    config.fileName = "Long.mp4";
    config.contentType = "video/mp4";
    config.localFilePath = t.dir.filePath("Long.mp4");
    config.maxByteBufferSize = maxBuffer;
    adapter = std::make_shared<NativeUploadAdapter>(*t.manager, runner::MacUploadSourceType::screen);
    buffer = std::make_unique<UploadPartBuffer>(config, t.notifications);
    buffer->setUploadDelegate(adapter);
  }
};

TEST_F(WholeRecordingTest, TheStopOfALongRecordingNamesTheFailureThatEndedItsSessionNotTheLaterParts) {
  BufferedRecording recording(*this);
  recording.buffer->initializeMultipartUpload();
  ASSERT_TRUE(runUntil([&] { return recording.buffer->isMultipartReady(); }));
  const MacNativeUploadSession session = *manager->getSession(*recording.adapter->sessionId());
  service().scriptFault(ScriptedFault{.method = "PUT", .path = kPartPrefix + session.uploadId + "/1", .status = 503});
  recording.buffer->appendSegment(partBytes(1, UploadPartBuffer::kFixedPartSize), 1);
  ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadFailed).empty(); }, 60000));
  service().clearFaults();
  // The recording goes on for a while after its session failed.
  for (int n = 2; n <= 4; ++n) recording.buffer->appendSegment(partBytes(n, UploadPartBuffer::kFixedPartSize), n);
  recording.buffer->appendSegment(partBytes(5, 1000), 5);
  std::optional<std::optional<UploadFailure>> finished;
  recording.buffer->finish([&](const std::optional<UploadFailure>& f) { finished = f; });
  ASSERT_TRUE(runUntil([&] { return finished.has_value(); }, 60000));
  ASSERT_TRUE(finished->has_value());
  const QString reason = (*finished)->description;
  EXPECT_TRUE(reason.contains("HTTP error: 503")) << reason.toStdString();
  EXPECT_FALSE(reason.contains("No active upload session")) << reason.toStdString();
}

TEST_F(WholeRecordingTest, ASessionThatOpensAfterTheUploadBufferOverflowedIsAbortedAndFallsSilent) {
  // The init is answered only after the buffer has given the chunked upload up.
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kRoutes + "init/", .delayMs = 1500, .times = 1});
  BufferedRecording recording(*this, 3 * UploadPartBuffer::kFixedPartSize);
  recording.buffer->initializeMultipartUpload();
  for (int n = 1; n <= 4; ++n) recording.buffer->appendSegment(partBytes(n, UploadPartBuffer::kFixedPartSize), n);
  ASSERT_TRUE(recording.buffer->uploadBufferOverflowed());
  ASSERT_TRUE(runUntil([&] { return recording.adapter->sessionId().has_value(); }, 20000));
  const QString id = *recording.adapter->sessionId();
  ASSERT_TRUE(runUntil([&] { return !manager->getSession(id); }, 20000)) << "the session is still open";
  const QString fileId = storedSession(id)->fileId;
  ASSERT_TRUE(runUntil([&] { return serviceUpload(fileId).value("state").toString() == "aborted"; }, 20000));
  EXPECT_EQ(storedSession(id)->state, MacUploadSessionState::aborted);
  // No heartbeat keeps it alive afterwards.
  const qsizetype pulses = requestsUnder(kRoutes + "pulse/").size();
  passTime(120s);
  EXPECT_EQ(requestsUnder(kRoutes + "pulse/").size(), pulses);
  EXPECT_TRUE(requestsUnder(kPartPrefix).isEmpty());
}

}  // namespace
