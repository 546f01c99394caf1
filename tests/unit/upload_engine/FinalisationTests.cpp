#include "UploadEngineFixture.h"

#include "runner/upload/NativeUploadAdapter.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

using runner::MacNativeUploadSession;
using runner::MacUploadSessionState;
using runner::NativeUploadAdapter;
using runner::UploadFailure;
using testsupport::ScriptedFault;
using namespace std::chrono_literals;
using namespace uploadtest;

namespace {

const QString& kRoutes = kMultipartRoutes;

class FinalisationTest : public ScaledTimeTest {
 public:
  // One recording as its writer sends it: init, the parts, then finalize
  // once every part was accepted. Answers the finalisation's outcome.
  struct Recording {
    MacNativeUploadSession session;
    QByteArray joined;
    std::optional<std::optional<UploadFailure>> finalized;
    int finalizeCalls = 0;
  };

  Recording record(const std::vector<QByteArray>& parts,
                   const std::function<void(const MacNativeUploadSession&)>& beforeParts = {}) {
    Recording out;
    NativeUploadAdapter adapter(*manager, runner::MacUploadSourceType::audio);
    std::optional<runner::InitializeUploadResult> init;
    adapter.initializeUpload("team_1", "folder_1", "Call.m4a", "audio/mp4", std::nullopt, std::nullopt,
                             [&](const auto& r) { init = r; });
    if (!runUntil([&] { return init.has_value(); }) || !adapter.sessionId()) {
      ADD_FAILURE() << "no session";
      return out;
    }
    out.session = *manager->getSession(*adapter.sessionId());
    if (beforeParts) beforeParts(out.session);
    int accepted = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      out.joined += parts[i];
      adapter.uploadChunk(parts[i], int(i + 1), [&](const auto& failure) {
        EXPECT_FALSE(failure.has_value());
        ++accepted;
      });
    }
    EXPECT_TRUE(runUntil([&] { return accepted == int(parts.size()); }));
    adapter.finalizeUpload([&out](const auto& failure) {
      out.finalized = failure;
      ++out.finalizeCalls;
    });
    EXPECT_TRUE(runUntil([&] { return out.finalized.has_value(); }, 60000));
    return out;
  }

  std::vector<QByteArray> someParts(int count, qsizetype size = 300000) {
    std::vector<QByteArray> parts;
    for (int n = 1; n <= count; ++n) parts.push_back(partBytes(n, n == count ? size / 3 + 1 : size));
    return parts;
  }

};

TEST_F(FinalisationTest, ARecordingEndsCompletedAndByteIdenticalWhateverTheLinkDoes) {
  using Arrange = std::function<void(FinalisationTest&, const MacNativeUploadSession&)>;
  const auto partPath = [](const MacNativeUploadSession& s, int n) {
    return kPartPrefix + s.uploadId + "/" + QString::number(n);
  };
  struct Row {
    const char* name;
    Arrange arrange;
  };
  const std::vector<Row> rows = {
      {"clean link", {}},
      {"first two PUTs of part 2 answer 500",
       [&](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = partPath(s, 2), .status = 500, .times = 2});
       }},
      {"a PUT stalls",
       [&](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = partPath(s, 3), .delayMs = 2500, .times = 1});
       }},
      // An answer without its ETag is a failed attempt: sent again, it gets one.
      {"an ETag missing once, the others without quotes",
       [&](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = partPath(s, 1), .times = 1, .etag = "missing"});
         t.service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .etag = "bare"});
       }},
      {"every third PUT answers 503",
       [&](auto& t, const auto&) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .status = 503, .every = 3});
       }},
      {"a part that takes 15 s",
       [&](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .path = partPath(s, 2), .delayMs = 15000, .times = 1});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.clear();
    const Recording r = record(someParts(4), [&](const auto& s) {
      if (row.arrange) row.arrange(*this, s);
    });
    service().clearFaults();
    ASSERT_TRUE(r.finalized.has_value());
    EXPECT_FALSE(r.finalized->has_value()) << (*r.finalized)->description.toStdString();
    EXPECT_EQ(r.finalizeCalls, 1);
    EXPECT_EQ(finalizeRequests(r.session), 1);
    EXPECT_EQ(joinedFile(r.session.fileId), r.joined);
    EXPECT_EQ(storedSession(r.session.id)->state, MacUploadSessionState::completed);
    EXPECT_FALSE(manager->getSession(r.session.id).has_value());
    ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadCompleted).empty(); }));
    EXPECT_EQ(heardNamed(runner::kMacUploadCompleted).size(), 1u);
    EXPECT_EQ(heardNamed(runner::kMacUploadCompleted)[0].userInfo,
              (QVariantMap{{"sessionId", r.session.id}, {"fileId", r.session.fileId}}));
    EXPECT_TRUE(heardNamed(runner::kMacUploadFailed).empty());
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
  }
}

TEST_F(FinalisationTest, TheLastPartRacingMarkRecordingCompleteFinalisesExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    heard.clear();
    // The writer finalises as soon as the last part is accepted, while its
    // transfer may or may not have ended.
    const Recording r = record({partBytes(round, 20000 + round * 997), partBytes(round + 1, 5)});
    ASSERT_TRUE(r.finalized.has_value());
    EXPECT_FALSE(r.finalized->has_value());
    EXPECT_EQ(r.finalizeCalls, 1);
    EXPECT_EQ(finalizeRequests(r.session), 1);
    EXPECT_EQ(joinedFile(r.session.fileId), r.joined);
  }
}

TEST_F(FinalisationTest, APartIsSentFiveTimesTwoSecondsApartWithAFreshUrlThenTheSessionFails) {
  const MacNativeUploadSession session = startSession();
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .status = 500});
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
  std::vector<std::optional<UploadFailure>> finalized;
  manager->markRecordingComplete(1, session.id, [&](const auto& f) { finalized.push_back(f); });
  const auto attempts = [&] { return requestsUnder(kPartPrefix).size(); };
  for (int attempt = 2; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    // Wait for the previous attempt's answer to be handled, then for the retry to be due.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto s = manager->getSession(session.id);
      return s && !s->failedParts.isEmpty() && s->failedParts[0].retryCount == attempt - 1 &&
             manager->runningTransfers() == 0 && clock.nextDue() == clock.now().addSecs(2);  // the retry is armed
    }));
    clock.advance(1900ms);
    testsupport::drainEvents();
    EXPECT_EQ(attempts(), attempt - 1);
    clock.advance(100ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return attempts() == attempt; }));
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return !heardNamed(runner::kMacUploadFailed).empty(); }));
  service().clearFaults();

  // Every attempt went to a URL of its own.
  QSet<QString> signatures;
  for (const QJsonValue& put : requestsUnder(kPartPrefix)) {
    signatures.insert(put.toObject().value("query").toObject().value("X-Signature").toString());
  }
  EXPECT_EQ(signatures.size(), 5);
  EXPECT_EQ(requestsUnder(kRoutes + "url/").size(), 5);
  // The session fails at once, with the reason, instead of waiting for ever.
  const std::optional<MacNativeUploadSession> stored = storedSession(session.id);
  EXPECT_EQ(stored->state, MacUploadSessionState::failed);
  EXPECT_EQ(stored->lastError, "HTTP error: 500");
  EXPECT_EQ(stored->failedParts.value(0).retryCount, 5);
  EXPECT_EQ(heardNamed(runner::kMacUploadFailed)[0].userInfo,
            (QVariantMap{{"sessionId", session.id}, {"fileId", session.fileId}, {"error", "HTTP error: 500"}}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !finalized.empty(); }));
  EXPECT_EQ(finalized[0]->description, "HTTP error: 500");
  EXPECT_FALSE(manager->getSession(session.id).has_value());
  EXPECT_TRUE(partFiles().isEmpty());
  EXPECT_EQ(finalizeRequests(session), 0);
  // No heartbeat, retry or time-out is left behind.
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock.pendingTimers() == 0; }));
  clock.advance(600s);
  testsupport::drainEvents();
  EXPECT_EQ(finalized.size(), 1u);
}

TEST_F(FinalisationTest, AFailedFinalisationIsStoredReportedAndPostedWithTheSameText) {
  struct Row {
    const char* name;
    std::function<void(FinalisationTest&)> arrange;
    QString error;  // a prefix where the service's answer follows
  };
  const std::vector<Row> rows = {
      {"finalize answers 500",
       [](auto& t) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kRoutes + "finalize/", .status = 500});
       },
       "HTTP 500: "},
      {"API client cleared", [](auto& t) { t.client.clearConfiguration(); }, "API client not configured"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.clear();
    client.configure(service().apiBaseUrl(), QStringLiteral("demo-token"));
    const MacNativeUploadSession session = startSession();
    ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return manager->getSession(session.id)->uploadedParts.size() == 1; }));
    row.arrange(*this);
    std::optional<std::optional<UploadFailure>> finalized;
    manager->markRecordingComplete(1, session.id, [&](const auto& f) { finalized = f; });
    ASSERT_TRUE(runUntil([&] { return finalized.has_value() && !heardNamed(runner::kMacUploadFailed).empty(); }));
    service().clearFaults();
    ASSERT_TRUE(finalized->has_value());
    const QString error = (*finalized)->description;
    EXPECT_TRUE(error.startsWith(row.error)) << error.toStdString();
    const std::optional<MacNativeUploadSession> stored = storedSession(session.id);
    EXPECT_EQ(stored->state, MacUploadSessionState::failed);
    EXPECT_EQ(stored->lastError, error);
    EXPECT_EQ(heardNamed(runner::kMacUploadFailed)[0].userInfo.value("error").toString(), error);
    EXPECT_TRUE(heardNamed(runner::kMacUploadCompleted).empty());
  }
}

TEST_F(FinalisationTest, TheHeartbeatPulsesEvery30SecondsThroughFailuresUntilTheSessionStops) {
  const MacNativeUploadSession session = startSession();
  const auto pulses = [&] { return requestsUnder(kRoutes + "pulse/").size(); };
  // The heartbeat alone, not the deadline of the init that started the session.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return clock.pendingTimers() == 1 && clock.nextDue() == clock.now().addSecs(30); }));
  clock.advance(29900ms);
  testsupport::drainEvents();
  EXPECT_EQ(pulses(), 0);
  service().scriptFault(ScriptedFault{.method = "POST", .pathPrefix = kRoutes + "pulse/", .status = 404, .times = 1});
  clock.advance(100ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return pulses() == 1; }));
  clock.advance(30s);  // the failed pulse does not stop the next
  ASSERT_TRUE(testsupport::waitUntil([&] { return pulses() == 2; }));
  clock.advance(30s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return pulses() == 3; }));

  manager->stopSession(false, session.id);
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock.pendingTimers() == 0; }));
  clock.advance(120s);
  testsupport::drainEvents();
  EXPECT_EQ(pulses(), 3);
}

TEST_F(FinalisationTest, ResumeFinishesStoredUploadsAndFailsRecordingsThatWereStillRunning) {
  // What an earlier run left: an upload whose recording had ended, with
  // its parts still on disk, and one whose recording was still running,
  // with a part on disk.
  MacNativeUploadSession uploading = earlierSession(MacUploadSessionState::uploading);
  uploading.pendingParts = {1, 2};
  uploading.markPartFailed(3, "HTTP error: 500");
  uploading.totalPartsExpected = 3;
  MacNativeUploadSession interrupted = earlierSession(MacUploadSessionState::active);
  interrupted.pendingParts = {1};
  interrupted.nextPartNumber = 2;
  {
    QFile file(manager->partFilePath(interrupted.id, 1));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(partBytes(9, 1000));
  }
  QByteArray joined;
  for (int n = 1; n <= 3; ++n) {
    QFile file(manager->partFilePath(uploading.id, n));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(partBytes(n, 70000 + n));
    joined += partBytes(n, 70000 + n);
  }
  storage->saveSession(uploading);
  storage->saveSession(interrupted);
  storage->waitForPendingWrites();

  manager->resumeIncompleteSessions();
  manager->resumeIncompleteSessions();  // a second call resumes nothing twice
  ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadCompleted).empty(); }));
  EXPECT_EQ(joinedFile(uploading.fileId), joined);
  EXPECT_EQ(finalizeRequests(uploading), 1);
  EXPECT_EQ(requestsUnder(kPartPrefix).size(), 3);
  EXPECT_EQ(storedSession(uploading.id)->state, MacUploadSessionState::completed);
  const std::optional<MacNativeUploadSession> failed = storedSession(interrupted.id);
  EXPECT_EQ(failed->state, MacUploadSessionState::failed);
  EXPECT_EQ(failed->lastError, "Recording interrupted by app termination");
  EXPECT_FALSE(manager->getSession(interrupted.id).has_value());
  // Nothing of the interrupted recording stays open on the service or on disk.
  ASSERT_TRUE(runUntil([&] { return serviceUpload(interrupted.fileId).value("state") == "aborted"; }));
  ASSERT_TRUE(runUntil([&] { return partFiles().isEmpty(); })) << partFiles().join(",").toStdString();
}

TEST_F(FinalisationTest, AfterAKillMidUploadUploadingSessionsResumeToCompletionAndRunningOnesFail) {
  // The parts stall at the service, so the kill comes while they are in flight.
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .delayMs = 30000});
  QProcess program;
  program.start(QStringLiteral(UPLOAD_ENGINE_INTERRUPTED), {service().apiBaseUrl(), dir.path()});
  ASSERT_TRUE(program.waitForStarted());
  QString ready;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    ready += QString::fromLatin1(program.readAllStandardOutput());
    return ready.contains(QLatin1Char('\n'));
  }, 20000)) << ready.toStdString();
  const QStringList words = ready.trimmed().split(QLatin1Char(' '));
  ASSERT_EQ(words.size(), 3) << ready.toStdString();
  const QString endedId = words[1], runningId = words[2];
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = storedSession(endedId);
    return s && s->state == MacUploadSessionState::uploading && requestsUnder(kPartPrefix).size() == 4;
  }, 20000));
  program.kill();
  ASSERT_TRUE(program.waitForFinished());
  EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
  service().clearFaults();
  service().clearRequests();
  const MacNativeUploadSession ended = *storedSession(endedId);
  EXPECT_EQ(ended.pendingParts.size(), 3);

  manager->resumeIncompleteSessions();
  ASSERT_TRUE(runUntil([&] { return !heardNamed(runner::kMacUploadCompleted).empty(); }));
  EXPECT_EQ(heardNamed(runner::kMacUploadCompleted)[0].userInfo.value("sessionId").toString(), endedId);
  EXPECT_EQ(joinedFile(ended.fileId), partBytes(1, 90001) + partBytes(2, 90002) + partBytes(3, 90003));
  EXPECT_EQ(finalizeRequests(ended), 1);
  EXPECT_EQ(storedSession(endedId)->state, MacUploadSessionState::completed);
  const std::optional<MacNativeUploadSession> running = storedSession(runningId);
  EXPECT_EQ(running->state, MacUploadSessionState::failed);
  EXPECT_EQ(running->lastError, "Recording interrupted by app termination");
}

TEST_F(FinalisationTest, VerificationResendsOnlyPartsWhoseTransferIsGoneAndNeverCancelsASlowOne) {
  const MacNativeUploadSession session = startSession();
  // Part 1 is taken but its first transfer never starts: it goes again from its file.
  service().scriptFault(ScriptedFault{.method = "PUT",
                                      .pathPrefix = kRoutes + "url/",
                                      .status = 200,
                                      .body = QJsonObject{{"data", QJsonObject{{"uploadUrl", "not a url"}}}},
                                      .times = 1});
  EXPECT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
  // Part 2 is on a slow link.
  const QString slowPart = kPartPrefix + session.uploadId + "/2";
  service().scriptFault(ScriptedFault{.method = "PUT", .path = slowPart, .delayMs = 3000, .times = 1});
  ASSERT_EQ(sendPart(session.id, 2, partBytes(2, 2000)), std::nullopt);
  std::optional<std::optional<UploadFailure>> finalized;
  manager->markRecordingComplete(2, session.id, [&](const auto& f) { finalized = f; });
  // The finalisation time-out, the heartbeat, the first check, the slow
  // part's own ten-minute limit and part 1's retry (no request's deadline).
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock.pendingTimers() == 5 && client.runningRequests() == 0; }));

  // All eight checks come and go while part 2 is still on its way. A service
  // call out has its deadline on this clock: time moves on once it is back.
  for (int check = 1; check <= 8; ++check) {
    clock.advance(10s);
    testsupport::drainEvents();
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.runningRequests() == 0; }));
  }
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = manager->getSession(session.id);
    return s && s->uploadedParts.size() == 1 && s->uploadedParts[0].partNumber == 1;
  }));
  EXPECT_EQ(manager->runningTransfers(), 1);
  ASSERT_TRUE(runUntil([&] { return finalized.has_value(); }));
  EXPECT_FALSE(finalized->has_value());
  EXPECT_EQ(requestsUnder(slowPart).size(), 1) << "the slow transfer was never cancelled or sent twice";
  EXPECT_EQ(requestsUnder(kPartPrefix + session.uploadId + "/1").size(), 1);
  EXPECT_TRUE(storedSession(session.id)->failedParts.isEmpty());
  EXPECT_EQ(joinedFile(session.fileId), partBytes(1, 1000) + partBytes(2, 2000));
}

TEST_F(FinalisationTest, APartStillUploadingAfterTenMinutesIsSentAgain) {
  const MacNativeUploadSession session = startSession();
  const QString part = kPartPrefix + session.uploadId + "/1";
  // A link that never finishes this part, though it never goes quiet long
  // enough for the no-progress time-out.
  service().scriptFault(ScriptedFault{.method = "PUT", .path = part, .delayMs = 20000, .times = 1});
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsUnder(part).size() == 1; }));

  // (The recording is still running: its finalisation time-out is not armed.)
  clock.advance(599s);
  testsupport::drainEvents();
  EXPECT_EQ(manager->runningTransfers(), 1) << "cut short before its time";
  clock.advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = manager->getSession(session.id);
    return s && !s->failedParts.isEmpty() && manager->runningTransfers() == 0;
  }));
  EXPECT_EQ(manager->getSession(session.id)->failedParts[0].lastError, "The part upload took longer than 600 s");
  // The retry goes out two seconds later; the recording then completes.
  std::optional<std::optional<UploadFailure>> finalized;
  manager->markRecordingComplete(1, session.id, [&](const auto& f) { finalized = f; });
  ASSERT_TRUE(runUntil([&] { return finalized.has_value(); }));
  EXPECT_FALSE(finalized->has_value());
  EXPECT_EQ(requestsUnder(part).size(), 2);
  EXPECT_EQ(joinedFile(session.fileId), partBytes(1, 1000));
}

}  // namespace

// A recording cut off by the end of the process had parts 1 and 2 of its
// three on the service. The next run finishes that same upload from the file
// rebuilt from the recording's backup: a part on the service whose size and
// ETag match the file's cut at its place stays, every other part is sent from
// the file. An upload that holds a part past the file's end, or that no backup
// kept open, is not taken up and ends aborted.
TEST_F(FinalisationTest, AnInterruptedUploadIsFinishedFromItsRebuiltFileKeepingThePartsThatMatch) {
  using Outcome = runner::UploadEngine::InterruptedUpload;
  constexpr qint64 kPart = runner::MacNativeBackgroundUploadManager::kPartSize;
  struct Case {
    const char* name;
    bool kept;               // the recording's backup was on disk at the next start
    bool secondPartDiffers;  // the service's part 2 is not the file's
    bool partPastTheEnd;     // a part past the file's end was started
    Outcome outcome;
    int partsSent;  // by the next run
  };
  const Case cases[] = {
      {"two parts on the service match the file", true, false, false, Outcome::finished, 1},
      {"the service's part 2 is not the file's", true, true, false, Outcome::finished, 2},
      {"a part past the file's end was started", true, false, true, Outcome::notResumable, 0},
      {"no backup kept the upload open", false, false, false, Outcome::notResumable, 0},
  };
  const QByteArray rebuilt = partBytes(1, kPart) + partBytes(2, kPart) + partBytes(3, 1000);
  const QString rebuiltPath = dir.filePath("recovered.mp4");
  {
    QFile file(rebuiltPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(rebuilt), rebuilt.size());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service().clearFaults();
    const MacNativeUploadSession session = startSession();
    ASSERT_EQ(sendPart(session.id, 1, rebuilt.left(kPart)), std::nullopt);
    ASSERT_EQ(sendPart(session.id, 2, c.secondPartDiffers ? partBytes(9, kPart) : rebuilt.mid(kPart, kPart)), std::nullopt);
    ASSERT_TRUE(runUntil([&] {
      const auto stored = storedSession(session.id);
      return stored && stored->uploadedParts.size() == 2;
    }));
    if (c.partPastTheEnd) {
      service().scriptFault(ScriptedFault{.method = "PUT", .path = kPartPrefix + session.uploadId + "/4", .delayMs = 30000});
      ASSERT_EQ(sendPart(session.id, 4, partBytes(4, 1000)), std::nullopt);
    }
    // The end of the process: the record stays "active" on disk.
    storage->waitForPendingWrites();
    manager.reset();
    service().clearFaults();
    service().clearRequests();
    ASSERT_EQ(storedSession(session.id)->state, MacUploadSessionState::active);

    manager = std::make_unique<runner::MacNativeBackgroundUploadManager>(client, *storage, notifications,
                                                                        dir.filePath("temp_chunks"));
    heard.clear();
    if (c.kept) manager->setKeepInterrupted([&](const QString& fileId) { return fileId == session.fileId; });
    manager->resumeIncompleteSessions();
    std::optional<Outcome> outcome;
    QString detail;
    manager->finishInterruptedUpload(session.fileId, rebuiltPath, [&](Outcome o, const QString& d) {
      EXPECT_TRUE(onMainThread());
      outcome = o;
      detail = d;
    });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(*outcome, c.outcome) << detail.toStdString();
    EXPECT_EQ(requestsUnder(kPartPrefix).size(), c.partsSent);
    if (c.outcome == Outcome::finished) {
      EXPECT_EQ(joinedFile(session.fileId), rebuilt);
      EXPECT_EQ(finalizeRequests(session), 1);
      EXPECT_EQ(storedSession(session.id)->state, MacUploadSessionState::completed);
      EXPECT_EQ(heardNamed(runner::kMacUploadCompleted).size(), 1u);
    } else {
      ASSERT_TRUE(runUntil([&] { return serviceUpload(session.fileId).value("state") == "aborted"; }));
      EXPECT_EQ(finalizeRequests(session), 0);
    }
  }
}
