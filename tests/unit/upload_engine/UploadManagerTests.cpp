/*
 * Runs the upload manager against the fake service and checks what it does to sessions, part
 * files, notifications and stored records, in success and in failure. A test starts a session,
 * hands over parts, and then compares up to four views of the result: the manager's memory, the
 * storage, the service's own record and the notifications heard. Completions and transfers are
 * asynchronous, so a test waits for a condition before it reads state that depends on it. Scripted
 * faults hold or break chosen requests, and they have to be in place before the call they are
 * meant to hit.
 */
#include "UploadEngineFixture.h"

#include "runner/upload/NativeUploadAdapter.h"

#include "timing/VirtualClock.h"

#include <QFile>
#include <QFileInfo>

#include <set>

using runner::MacNativeUploadSession;
using runner::MacUploadSessionState;
using runner::NativeUploadAdapter;
using runner::UploadFailure;
using testsupport::ScriptedFault;
using testsupport::waitUntil;
using namespace uploadtest;

namespace {

// 5 MiB, that is 5,242,880 bytes. The first test sends three parts of this size and a shorter last
// one.
constexpr qsizetype kPartSize = 5 * 1024 * 1024;
// The part URL is itself asked for with a PUT, so a fault on this prefix breaks that step, while
// one on kPartPrefix hits the transfer of the bytes.
const QString kUrlRoute = QStringLiteral("/v2/files/upload/multipart/url/");

// Adds nothing to the fixture but a suite name of its own. These tests run on real time; the one
// that needs a virtual clock installs it itself.
class UploadManagerTest : public UploadEngineTest {};

// Follows one recording through the adapter: session start, acceptance of four parts, their files
// on disk, the transfers, the notifications and finally the stored record.
TEST_F(UploadManagerTest, AWritersPartsTravelFromTheirFilesWithoutAuthorizationAndReportInOrder) {
  NativeUploadAdapter adapter(*manager, runner::MacUploadSourceType::screen);
  // Set before the start because the "sessionReady" notification checked below carries this id.
  adapter.setTempFileId(QStringLiteral("pending_1234"));
  std::optional<runner::InitializeUploadResult> init;
  bool initOnMain = false;
  adapter.initializeUpload("team_1", "folder_1", "Meeting.mp4", "video/mp4", std::nullopt, QString("backup_7"),
                           [&](const runner::InitializeUploadResult& r) {
                             init = r;
                             initOnMain = onMainThread();
                           });
  // The callback writes to locals of this test by reference, so the test has to stay here until it
  // has run.
  ASSERT_TRUE(waitUntil([&] { return init.has_value(); }, 10000));
  ASSERT_TRUE(std::holds_alternative<runner::InitializeUploadResponse>(*init));
  EXPECT_TRUE(initOnMain);
  // Has to hold before the next line, which dereferences the id.
  ASSERT_TRUE(adapter.sessionId().has_value());
  const MacNativeUploadSession session = *manager->getSession(*adapter.sessionId());
  EXPECT_EQ(std::get<runner::InitializeUploadResponse>(*init).fileId, session.fileId);
  EXPECT_EQ(serviceUpload(session.fileId).value("source").toString(), "multipart-upload-screen-macos");

  // The first part's PUT is held by the service, so its file can be seen mid-transfer.
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .delayMs = 1500, .times = 1});
  const std::vector<QByteArray> parts = {partBytes(1, kPartSize), partBytes(2, kPartSize), partBytes(3, kPartSize),
                                         partBytes(4, 123457)};
  // Keyed by part number, so the completions may arrive in whatever order they like.
  std::map<int, Outcome> accepted;
  for (int n = 1; n <= 4; ++n) {
    // n is captured by value because the completion can run after the loop has moved on; a
    // reference would then read a changed or dead variable.
    adapter.uploadChunk(parts[n - 1], n, [&, n](const auto& failure) { accepted[n] = Outcome{failure, onMainThread()}; });
  }
  ASSERT_TRUE(waitUntil([&] { return accepted.size() == 4; }, 10000));
  for (const auto& [n, outcome] : accepted) {
    // The streamed text is evaluated just when the expectation fails, which means a failure is
    // present, so the dereference is valid.
    EXPECT_FALSE(outcome.failure.has_value()) << n << ": " << outcome.failure->description.toStdString();
    EXPECT_TRUE(outcome.onMainThread) << n;
  }
  // Matching is by prefix, so "/1" would also take in part 10; with four parts it can mean part 1
  // alone.
  ASSERT_TRUE(waitUntil([&] { return !requestsUnder(kPartPrefix + session.uploadId + "/1").isEmpty(); }));
  // Part 1 has reached the service but has no answer yet. The 1500 ms delay is the time in which
  // the file must be opened and read.
  QFile held(manager->partFilePath(session.id, 1));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  EXPECT_EQ(held.readAll(), parts[0]);
  held.close();

  // Waits for the fourth progress notification, then drains the event queue so that a surplus one
  // would be counted in the exact total below.
  ASSERT_TRUE(waitUntil([&] { return heardNamed(runner::kMacUploadProgressUpdated).size() == 4; }, 20000));
  testsupport::drainEvents();

  // "sessionReady" first, then exactly one progress per part, all on the main thread.
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0].name, runner::kMacRecordingEntryUpdate);
  // The whole map is compared, so a missing key, an extra key or a changed value fails the test.
  const QVariantMap ready{{"event", "sessionReady"},      {"fileId", session.fileId},
                          {"fileName", "Meeting.mp4"},    {"teamId", "team_1"},
                          {"folderId", "folder_1"},       {"segmentBackupId", "backup_7"},
                          {"tempFileId", "pending_1234"}};
  EXPECT_EQ(heard[0].userInfo, ready);
  // Five notifications less the "sessionReady" leave four. If one part had reported twice, this
  // set would hold fewer than four numbers.
  std::set<qint64> progressParts;
  for (const Heard& h : heard) {
    EXPECT_TRUE(h.onMainThread) << h.name.toStdString();
    if (h.name != runner::kMacUploadProgressUpdated) continue;
    progressParts.insert(h.userInfo.value("partNumber").toLongLong());
    EXPECT_EQ(h.userInfo.value("progress").toDouble(), 0.0);  // the part count is not known yet
    EXPECT_EQ(h.userInfo.value("fileId").toString(), session.fileId);
  }
  EXPECT_EQ(progressParts, (std::set<qint64>{1, 2, 3, 4}));

  // The service holds exactly the bytes handed over, sent without the bearer.
  const QJsonArray stored = serviceUpload(session.fileId).value("parts").toArray();
  // Stops the test here on a wrong count, before the loop below indexes the array.
  ASSERT_EQ(stored.size(), 4);
  const QJsonArray puts = requestsUnder(kPartPrefix);
  // Four PUTs for four parts: none was sent a second time.
  EXPECT_EQ(puts.size(), 4);
  for (const QJsonValue& put : puts) {
    const QJsonObject headers = put.toObject().value("headers").toObject();
    // HTTP header names are case-insensitive, so they are compared in lower case.
    for (const QString& name : headers.keys()) EXPECT_NE(name.toLower(), "authorization");
  }
  // Read from the storage after its pending writes are done, not from the session the manager
  // holds in memory.
  const std::optional<MacNativeUploadSession> record = storedSession(session.id);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->pendingParts.isEmpty());
  ASSERT_EQ(record->uploadedParts.size(), 4);
  for (int n = 1; n <= 4; ++n) {
    // Indexing by n - 1 relies on the service listing its parts in ascending order. The uploaded
    // parts of the record are searched by number instead, so their order there doesn't matter.
    EXPECT_EQ(stored[n - 1].toObject().value("size").toInteger(), parts[n - 1].size());
    EXPECT_EQ(stored[n - 1].toObject().value("etag").toString(), md5Hex(parts[n - 1]));
    const auto part = std::find_if(record->uploadedParts.cbegin(), record->uploadedParts.cend(),
                                   [n](const runner::MacUploadedPart& p) { return p.partNumber == n; });
    ASSERT_NE(part, record->uploadedParts.cend());
    EXPECT_EQ(part->etag, md5Hex(parts[n - 1])) << "recorded without its quotes";
  }
  // 3 × 5,242,880 + 123,457 = 15,852,097 bytes, the sum of the four parts.
  EXPECT_EQ(record->totalBytesUploaded, 3 * kPartSize + 123457);
  // The file of a part is gone once the part is uploaded, including the one read above.
  EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
}

// Stopping with abort has to end three things: the running transfers, the session in the manager
// and the upload at the service. The stored record remains, in state aborted.
TEST_F(UploadManagerTest, StopSessionWithAbortCancelsRunningTransfersAndStoresAborted) {
  const MacNativeUploadSession session = startSession();
  // Holding the PUTs for 20 seconds keeps both parts in flight when the stop comes.
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .delayMs = 20000});
  // An empty optional means the part was accepted. The call is answered once the transfer has
  // started, so the held PUT doesn't block it.
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 300000)), std::nullopt);
  ASSERT_EQ(sendPart(session.id, 2, partBytes(2, 1000)), std::nullopt);
  // Waits until the service has seen both PUTs, so that the stop meets transfers under way and not
  // parts still queued.
  ASSERT_TRUE(waitUntil([&] { return requestsUnder(kPartPrefix).size() == 2; }));
  EXPECT_EQ(manager->runningTransfers(), 2);

  manager->stopSession(true, session.id);
  // Both conditions are needed: the transfers end and the session leaves the manager, and neither
  // is assumed to come first.
  ASSERT_TRUE(waitUntil([&] { return manager->runningTransfers() == 0 && !manager->getSession(session.id); }));
  ASSERT_TRUE(waitUntil([&] { return serviceUpload(session.fileId).value("state") == "aborted"; }));
  service().clearFaults();

  const std::optional<MacNativeUploadSession> record = storedSession(session.id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->state, MacUploadSessionState::aborted);
  // A cancel is not a failed attempt, and nothing came back as uploaded.
  EXPECT_TRUE(record->failedParts.isEmpty());
  EXPECT_TRUE(record->uploadedParts.isEmpty());
  EXPECT_EQ(requestsUnder("/v2/files/upload/multipart/abort/").size(), 1);
  EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(",").toStdString();
  // Lets notifications still queued arrive first, so that a late progress report would be caught
  // by the check below.
  testsupport::drainEvents();
  EXPECT_TRUE(heardNamed(runner::kMacUploadProgressUpdated).empty());
}

// Each row breaks the sending of one part at a different step, from the session lookup to the
// parsing of the presigned URL. In no row may a byte reach the service; what differs is whether
// the caller hears of the failure and what becomes of the session.
TEST_F(UploadManagerTest, UploadChunkFailuresEndTheCallAndNeverReachAnotherSession) {
  // What becomes of the session once the call has ended.
  enum class After {
    untouched,         // the part never reached it
    failed,            // no copy of the part could be kept: the recording can no longer be joined whole
    partWaitsForRetry  // the part is in its file and failed: it goes again, the call succeeded
  };
  struct Row {
    const char* name;
    // Arranges the failure for `session`; answers the session id to send with.
    std::function<std::optional<QString>(UploadManagerTest&, const MacNativeUploadSession&)> arrange;
    QString description;  // what is reported (a prefix where the system's text follows)
    After after;
  };
  const std::vector<Row> rows = {
      {"no session id", [](auto&, const auto&) { return std::optional<QString>(); }, "No active upload session",
       After::untouched},
      {"id of no session while another is active",
       [](auto&, const auto&) { return std::optional<QString>("9F2C1E4A-0000-4000-8000-000000000000"); },
       "No active upload session", After::untouched},
      {"temp folder gone",
       [](auto& t, const auto& s) {
         // The folder stays gone for this row; the loop makes it again before the next one.
         QDir(t.manager->tempChunkDirectory()).removeRecursively();
         return std::optional<QString>(s.id);
       },
       "Temp directory not available", After::failed},
      {"part file cannot be written",
       [](auto& t, const auto& s) {
         // With a directory of that name in place, opening the path as a file for writing fails
         // although the temp folder exists.
         QDir().mkpath(t.manager->partFilePath(s.id, 1));  // a folder where the file should go
         return std::optional<QString>(s.id);
       },
       "Failed to write temp file: ", After::failed},
      {"part URL fetch fails",
       [](auto& t, const auto& s) {
         t.service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kUrlRoute, .status = 500, .times = 1});
         return std::optional<QString>(s.id);
       },
       "HTTP 500: ", After::partWaitsForRetry},
      {"presigned URL does not parse",
       [](auto& t, const auto& s) {
         // The answer is a success with well-formed JSON, so the fetch itself passes and the
         // failure comes from the URL inside it.
         t.service().scriptFault(ScriptedFault{.method = "PUT",
                                               .pathPrefix = kUrlRoute,
                                               .status = 200,
                                               .body = QJsonObject{{"data", QJsonObject{{"uploadUrl", "not a url"}}}},
                                               .times = 1});
         return std::optional<QString>(s.id);
       },
       "Invalid presigned URL", After::partWaitsForRetry},
  };
  // The rows share one manager and one service, so each starts a session of its own and clears
  // away what could reach the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QDir().mkpath(manager->tempChunkDirectory());
    const MacNativeUploadSession session = startSession();
    // Drops the requests of earlier rows and of this session's start, so the checks below see just
    // this row.
    service().clearRequests();
    // arrange runs while the arguments are evaluated, so its fault is in place before sendPart
    // calls the manager.
    const std::optional<UploadFailure> failure = sendPart(row.arrange(*this, session), 1, partBytes(1, 4096));
    service().clearFaults();
    EXPECT_TRUE(requestsUnder(kPartPrefix).isEmpty());
    EXPECT_TRUE(serviceUpload(session.fileId).value("parts").toArray().isEmpty());
    EXPECT_EQ(manager->runningTransfers(), 0);
    switch (row.after) {
      case After::untouched: {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->description, row.description);
        // The session is still in the manager, with the part listed neither as pending nor as
        // failed.
        const MacNativeUploadSession s = *manager->getSession(session.id);
        EXPECT_TRUE(s.pendingParts.isEmpty());
        EXPECT_TRUE(s.failedParts.isEmpty());
        break;
      }
      case After::failed: {
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->description.startsWith(row.description)) << failure->description.toStdString();
        // A failed session leaves the manager, so its state and error are read from the storage
        // below.
        EXPECT_FALSE(manager->getSession(session.id).has_value());
        const std::optional<MacNativeUploadSession> stored = storedSession(session.id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->state, MacUploadSessionState::failed);
        EXPECT_EQ(stored->lastError, failure->description);
        ASSERT_TRUE(waitUntil([&] { return !heardNamed(runner::kMacUploadFailed).empty(); }));
        EXPECT_EQ(heardNamed(runner::kMacUploadFailed).back().userInfo.value("sessionId").toString(), session.id);
        // Without this, the wait in the next row that fails its session would be satisfied by this
        // row's notification.
        heard.clear();
        break;
      }
      case After::partWaitsForRetry: {
        // The part is safe in its file by now, so the call reports success; the error is kept with
        // the failed part instead.
        EXPECT_FALSE(failure.has_value()) << failure->description.toStdString();
        const MacNativeUploadSession s = *manager->getSession(session.id);
        EXPECT_TRUE(s.pendingParts.isEmpty());
        ASSERT_EQ(s.failedParts.size(), 1);
        EXPECT_EQ(s.failedParts[0].partNumber, 1);
        EXPECT_TRUE(s.failedParts[0].lastError.startsWith(row.description)) << s.failedParts[0].lastError.toStdString();
        EXPECT_TRUE(QFileInfo::exists(manager->partFilePath(session.id, 1))) << "kept for the retry";
        manager->stopSession(false, session.id);  // its retry would reach the next row
        ASSERT_TRUE(waitUntil([&] { return !manager->getSession(session.id); }));
        break;
      }
    }
  }
  testsupport::drainEvents();
  EXPECT_TRUE(heardNamed(runner::kMacUploadProgressUpdated).empty());
}

// The adapter was never initialised and so has no session id. The manager does hold another active
// session, and that one must not be taken in its place.
TEST_F(UploadManagerTest, APartSentBeforeTheSessionStartedFailsWithoutAskingTheService) {
  const MacNativeUploadSession earlier = startSession();
  // Removes the requests of the earlier session's start, so the final check can demand an empty
  // list.
  service().clearRequests();
  NativeUploadAdapter adapter(*manager, runner::MacUploadSourceType::audio);
  std::optional<Outcome> part, finalized;
  adapter.uploadChunk(partBytes(1, 100), 1, [&](const auto& f) { part = Outcome{f, onMainThread()}; });
  adapter.finalizeUpload([&](const auto& f) { finalized = Outcome{f, onMainThread()}; });
  EXPECT_FALSE(finalized.has_value()) << "completions come later, never inside the call";
  ASSERT_TRUE(waitUntil([&] { return part && finalized; }));
  for (const Outcome& o : {*part, *finalized}) {
    ASSERT_TRUE(o.failure.has_value());
    EXPECT_EQ(o.failure->description, "No active upload session");
    EXPECT_TRUE(o.onMainThread);
  }
  // The session of another recording was neither used nor finalised.
  const MacNativeUploadSession untouched = *manager->getSession(earlier.id);
  EXPECT_EQ(untouched.state, MacUploadSessionState::active);
  EXPECT_TRUE(untouched.pendingParts.isEmpty());
  // A finalisation that had reached this session would have set its expected part count.
  EXPECT_FALSE(untouched.totalPartsExpected.has_value());
  EXPECT_TRUE(service().requests().isEmpty());
}

// Two recordings overlap: the first is complete but still uploading when the second is aborted.
// The abort names no session, so the manager has to pick the newer one.
TEST_F(UploadManagerTest, AbortCurrentUploadLeavesAnEarlierRecordingUploading) {
  const MacNativeUploadSession earlier = startSession(QStringLiteral("Earlier.mp4"));
  // Holds one PUT, the first part of the earlier recording, so that it is in flight while the
  // second session starts.
  service().scriptFault(ScriptedFault{.method = "PUT", .pathPrefix = kPartPrefix, .delayMs = 1500, .times = 1});
  ASSERT_EQ(sendPart(earlier.id, 1, partBytes(1, 200000)), std::nullopt);
  // Two parts are announced but one has been sent, which keeps this session in state uploading
  // until part 2 arrives further down.
  manager->markRecordingComplete(2, earlier.id, nullptr);
  ASSERT_TRUE(waitUntil([&] { return manager->getSession(earlier.id)->state == MacUploadSessionState::uploading; }));

  const MacNativeUploadSession current = startSession(QStringLiteral("Current.mp4"));
  ASSERT_EQ(sendPart(current.id, 1, partBytes(9, 1000)), std::nullopt);
  manager->abortCurrentUpload();
  ASSERT_TRUE(waitUntil([&] { return serviceUpload(current.fileId).value("state") == "aborted"; }, 20000));
  // The service's answer to the abort reaches the worker after the service has it.
  EXPECT_TRUE(waitUntil([&] { return !manager->getSession(current.id).has_value(); }, 20000));
  EXPECT_EQ(storedSession(current.id)->state, MacUploadSessionState::aborted);

  // The earlier recording goes on: its held part lands and its last part is taken.
  EXPECT_EQ(manager->getSession(earlier.id)->state, MacUploadSessionState::uploading);
  EXPECT_EQ(serviceUpload(earlier.fileId).value("state").toString(), "open");
  // A part is still accepted after the recording was marked complete, as long as announced parts
  // are missing.
  ASSERT_EQ(sendPart(earlier.id, 2, partBytes(2, 700)), std::nullopt);
  // Both parts in, the session finalises and leaves the manager: watch the service, not the session.
  ASSERT_TRUE(waitUntil([&] { return serviceUpload(earlier.fileId).value("state") == "finalized"; }, 20000));
  EXPECT_EQ(serviceUpload(earlier.fileId).value("parts").toArray().size(), 2);
  // One abort request in total, which is the one for the current recording.
  EXPECT_EQ(requestsUnder("/v2/files/upload/multipart/abort/").size(), 1);
}

// Part 2 is announced but never sent, so the finalisation can't finish and must run into its
// time-out. Virtual time makes the 120 seconds pass at once.
TEST_F(UploadManagerTest, FinalisationWaitsAtMost120SecondsAndNeverForAnotherSession) {
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  // Resets the clock on every way out, including the early return of a failed ASSERT. It is
  // declared after the clock and so destroyed before it, which means the current clock never
  // points to a dead object.
  struct Restore {
    ~Restore() { timing::Clock::setCurrent(nullptr); }
  } restore;

  const MacNativeUploadSession session = startSession();
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 1000)), std::nullopt);
  std::vector<Outcome> calls;
  manager->markRecordingComplete(2, session.id, [&](const auto& f) { calls.push_back({f, onMainThread()}); });
  // The time-out has to be armed before the clock moves; otherwise the 119 seconds below would not
  // count from its start.
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 3; }));  // heartbeat, verification, time-out
  // Part 1 has to be through as well, since advancing the clock during an exchange could run into
  // that exchange's own deadline.
  ASSERT_TRUE(waitUntil([&] { return manager->getSession(session.id)->uploadedParts.size() == 1; }));

  // Another session's id, or none, is told at once and leaves this one alone.
  std::vector<UploadFailure> refused;
  // A call answered without a failure is recorded as an empty one, which then fails the comparison
  // of the text below.
  const auto refuse = [&](const std::optional<UploadFailure>& f) { refused.push_back(f.value_or(UploadFailure{})); };
  manager->markRecordingComplete(1, QString("9F2C1E4A-0000-4000-8000-000000000000"), refuse);
  manager->markRecordingComplete(1, std::nullopt, refuse);
  // Checked with no wait in between: the manager answers these two inside the call itself.
  ASSERT_EQ(refused.size(), 2u);
  for (const UploadFailure& f : refused) EXPECT_EQ(f.description, "No active upload session");

  // 119 seconds bring no answer; the one second added next reaches 120 and brings it.
  clock.advance(std::chrono::seconds(119));
  testsupport::drainEvents();
  EXPECT_TRUE(calls.empty());
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitUntil([&] { return !calls.empty(); }));
  // Another 300 seconds show that the completion isn't called a second time.
  clock.advance(std::chrono::seconds(300));
  testsupport::drainEvents();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].failure.has_value());
  EXPECT_EQ(calls[0].failure->description, "Upload finalization timed out after 120 seconds");

  // The time-out leaves the upload running.
  const MacNativeUploadSession after = *manager->getSession(session.id);
  EXPECT_EQ(after.state, MacUploadSessionState::uploading);
  EXPECT_EQ(after.totalPartsExpected, 2);
}

// Takes an id chosen by the store through a whole recording: start, two parts, finalisation, and
// reading the record back.
TEST_F(UploadManagerTest, AStoresOwnLongUploadIdCarriesTheRecordingAndItsStoredSessionReadsBack) {
  // 300 characters with the dots, tildes and pluses object stores put in their ids.
  QString uploadId = QStringLiteral("2~Qx.v+");
  while (uploadId.size() < 300) uploadId += QStringLiteral("aB9.~+_-");
  // The start has 7 characters and each round adds 8, so 37 rounds give 303, cut here to 300.
  uploadId.truncate(300);
  // Has to come before startSession, because it sets the id for the next upload that is opened.
  const auto set = service().request("POST", "/__control/multipart_next_upload_id",
                                     QJsonDocument(QJsonObject{{"uploadId", uploadId}}).toJson(),
                                     {{"Content-Type", "application/json"}});
  ASSERT_EQ(set.status, 200) << set.body.toStdString();

  const MacNativeUploadSession session = startSession();
  // Makes sure the session really carries the long id; without that, the rest would prove nothing
  // about it.
  ASSERT_EQ(session.uploadId, uploadId);
  const std::vector<QByteArray> parts = {partBytes(1, 300000), partBytes(2, 1234)};
  for (int n = 1; n <= 2; ++n) ASSERT_EQ(sendPart(session.id, n, parts[n - 1]), std::nullopt);
  std::optional<Outcome> finished;
  manager->markRecordingComplete(2, session.id, [&](const auto& f) { finished = Outcome{f}; });
  ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, 20000));
  ASSERT_FALSE(finished->failure.has_value()) << finished->failure->description.toStdString();
  // Compares the joined bytes, so swapped, missing or altered parts would show.
  EXPECT_EQ(joinedFile(session.fileId), parts[0] + parts[1]);

  // The record of such a session is read back at the next start, not set aside.
  const std::optional<MacNativeUploadSession> record = storedSession(session.id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->uploadId, uploadId);
  EXPECT_EQ(record->state, MacUploadSessionState::completed);
}

// Calls the client directly, without a session or the manager, with ids that can't stand as one
// plain segment of a path.
TEST_F(UploadManagerTest, AnUploadIdThatWouldChangeTheRouteIsRefusedBeforeSending) {
  struct Row {
    const char* name;
    QString id;
  };
  // "." and ".." are path steps in a URL and an empty id leaves a segment blank. The NUL is made
  // from a QChar because a C string literal would end at it. The last row tests the length: 1025
  // characters are refused, while the 300 of the test above pass.
  const std::vector<Row> rows = {
      {"parent", ".."}, {"current", "."}, {"empty", ""}, {"a line break", "a\nb"}, {"a NUL", QString(QChar(0)) + "a"},
      {"1025 characters", QString(1025, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // waitFor runs an event loop until the coroutine has finished, so the result can be checked in
    // the next line.
    const std::optional<runner::MacNativeApiError> error =
        QCoro::waitFor(client.abortMultipartUpload("team_1", "folder_1", "file_1", row.id));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), runner::MacNativeApiError::Kind::invalidId);
  }
  // An error alone could also have come back from the service; the empty request list shows that
  // nothing was sent.
  EXPECT_TRUE(requestsUnder(kMultipartRoutes).isEmpty());
}

}  // namespace
