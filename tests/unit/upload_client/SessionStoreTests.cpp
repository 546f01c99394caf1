/*
 * Checks that upload session records survive on disk and in JSON: they are saved to a temporary
 * folder, read back, listed, cleaned up and refused when unreadable. Writes are queued, so the
 * store tests call waitForPendingWrites before they look at the results. The fixture holds time
 * still with a virtual clock and gathers the store's log lines in a global list, so a test can
 * count its errors exactly. The last test works on the record alone, without a store or a folder.
 */
#include "runner/upload/MacNativeUploadSessionStorage.h"

#include "timing/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>

using runner::MacNativeUploadSession;
using runner::MacNativeUploadSessionStorage;
using runner::MacUploadSessionState;

namespace {

// Guards g_storeLog, because Qt runs the message handler on whichever thread logs, and one test
// loads sessions from a second thread.
QMutex g_logMutex;
QStringList g_storeLog;

void captureStoreLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
  // Only the store's own category is kept. Other Qt messages would upset the tests that expect
  // exactly one line.
  if (QByteArray(context.category) != "io.vantrel.app.macos.MacNativeUploadSessionStorage") return;
  QMutexLocker lock(&g_logMutex);
  g_storeLog.append(message);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timing::Clock::setCurrent(&clock);
    g_storeLog.clear();
    previous_ = qInstallMessageHandler(&captureStoreLog);
  }
  void TearDown() override {
    // The earlier handler goes back while the fixture still exists; the store itself is destroyed
    // only after TearDown.
    qInstallMessageHandler(previous_);
    timing::Clock::setCurrent(nullptr);
  }

  // Both dates are parameters because listing sorts by one and cleanup goes by age. The other ids
  // derive from id, so records stay distinct.
  MacNativeUploadSession session(const QString& id, MacUploadSessionState state, const QDateTime& createdAt,
                                 const QDateTime& lastModifiedAt) const {
    MacNativeUploadSession s;
    s.id = id;
    s.uploadId = "upload_" + id;
    s.fileId = "file_" + id;
    s.teamId = "team_1";
    s.folderId = "folder_1";
    s.fileName = "Meeting.mp4";
    s.contentType = "video/mp4";
    s.state = state;
    s.createdAt = createdAt;
    s.lastModifiedAt = lastModifiedAt;
    return s;
  }
  QStringList ids(const QList<MacNativeUploadSession>& sessions) const {
    QStringList out;
    for (const auto& s : sessions) out.append(s.id);
    return out;
  }
  QStringList log() const {
    QMutexLocker lock(&g_logMutex);
    return g_storeLog;
  }

  timing::VirtualClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5), Qt::UTC)};
  QTemporaryDir base;
  // Must stay below base: it takes the folder's path when built, and members are destroyed in
  // reverse, so the folder outlives the store.
  MacNativeUploadSessionStorage store{base.path()};
  QtMessageHandler previous_ = nullptr;
};

TEST_F(StoreTest, LoadsGoodFilesNewestFirstAndSetsABadOneAsideWithOneLine) {
  EXPECT_TRUE(store.loadAllSessions().isEmpty());  // no folder yet: an empty store
  EXPECT_TRUE(log().isEmpty());
  const QDateTime t = clock.now();
  // Creation times are t, t+2 s and t-6 s with equal modification times, so the expected order B,
  // A, C can come only from createdAt. It also differs from the order of saving and of the names.
  store.saveSession(session("A", MacUploadSessionState::completed, t, t));
  store.saveSession(session("B", MacUploadSessionState::uploading, t.addSecs(2), t));
  store.saveSession(session("C", MacUploadSessionState::active, t.addSecs(-6), t));
  store.waitForPendingWrites();
  const QDir dir(store.sessionsDirectory());
  // A complete record with one wrong value, so the state alone makes it unreadable.
  QJsonObject bad = session("BAD", MacUploadSessionState::active, t, t).toJson();
  bad.insert("state", "paused");
  QFile badFile(dir.filePath("BAD.json"));
  ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
  badFile.write(QJsonDocument(bad).toJson());
  badFile.close();
  // A file without the .json ending must be passed over silently: it adds neither a session nor a
  // log line.
  QFile other(dir.filePath("notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  g_storeLog.clear();

  EXPECT_EQ(ids(store.loadAllSessions()), (QStringList{"B", "A", "C"}));
  ASSERT_EQ(log().size(), 1);
  EXPECT_TRUE(log().first().startsWith("Failed to decode session from BAD.json")) << log().first().toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("BAD.json")));
  EXPECT_EQ(dir.entryList({"BAD.json.unreadable-*"}, QDir::Files).size(), 1);  // kept, never deleted
  // A is completed and drops out. This second scan logs nothing new, since the bad file no longer
  // carries its old name.
  EXPECT_EQ(ids(store.getActiveSessions()), (QStringList{"B", "C"}));
  EXPECT_EQ(log().size(), 1);
}

TEST_F(StoreTest, ASaveThenLoadRoundTripsAndAReaderNeverSeesAPartFile) {
  // The clock stands at a whole second. JSON drops fractions of a second, so a finer time would
  // not compare equal after the round trip.
  MacNativeUploadSession s = session("S", MacUploadSessionState::active, clock.now(), clock.now());
  s.markPartUploaded(1, "etag1", 5242880);
  s.markPartFailed(2, "Network error: timed out");
  s.pendingParts = {3, 4};
  s.totalPartsExpected = 4;
  store.saveSession(s);
  store.waitForPendingWrites();
  ASSERT_EQ(store.loadAllSessions().size(), 1);
  EXPECT_EQ(store.loadAllSessions().first(), s);

  // Big records rewritten again and again while another thread reads.
  for (int i = 5; i < 3005; ++i) s.pendingParts.append(i);  // part numbers start at 1
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  QThread* reader = QThread::create([&] {
    while (!stop) {
      const auto loaded = store.loadAllSessions();
      // The folder holds one session throughout, so a load that finds none has met a missing or
      // half-written file.
      if (loaded.size() != 1) ++torn;
      ++reads;
    }
  });
  reader->start();
  for (int i = 0; i < 200; ++i) {
    s.errorCount = i;
    store.saveSession(s);
  }
  // The reader keeps going until the last write has landed, so the whole series of writes is
  // covered. It uses locals of this test by reference and must be joined before they go.
  store.waitForPendingWrites();
  stop = true;
  reader->wait();
  delete reader;
  // Without at least one read, a torn count of 0 would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0) << log().join("\n").toStdString();
  EXPECT_EQ(store.loadAllSessions().first().errorCount, 199);  // the last save wins
  EXPECT_FALSE(log().join("\n").contains("Failed to decode")) << log().join("\n").toStdString();
}

TEST_F(StoreTest, CleanupDeletesOnlyFinishedSessionsOlderThanTheCutOff) {
  const QDateTime now = clock.now();
  // The clock does not move during the test, so this is the very instant the cleanup works out.
  // With moving time, the row exactly at the cut-off would already be too old.
  const QDateTime cutoff = now.addDays(-7);
  struct Case {
    const char* id;
    MacUploadSessionState state;
    QDateTime lastModifiedAt;
    bool kept;
  };
  // The limit is strict: one second before the cut-off is deleted, the cut-off itself is kept.
  // Unfinished states stay even after 30 days, because such an upload may still be resumed.
  const std::vector<Case> cases = {
      {"completed-8d", MacUploadSessionState::completed, now.addDays(-8), false},
      {"failed-8d", MacUploadSessionState::failed, now.addDays(-8), false},
      {"aborted-1s-before-cutoff", MacUploadSessionState::aborted, cutoff.addSecs(-1), false},
      {"completed-at-cutoff", MacUploadSessionState::completed, cutoff, true},
      {"completed-6d", MacUploadSessionState::completed, now.addDays(-6), true},
      {"uploading-30d", MacUploadSessionState::uploading, now.addDays(-30), true},
      {"active-30d", MacUploadSessionState::active, now.addDays(-30), true},
      {"completing-30d", MacUploadSessionState::completing, now.addDays(-30), true},
  };
  for (const Case& c : cases) store.saveSession(session(c.id, c.state, c.lastModifiedAt, c.lastModifiedAt));
  store.waitForPendingWrites();

  store.cleanupOldSessions(7);
  store.waitForPendingWrites();
  const QStringList left = ids(store.loadAllSessions());
  for (const Case& c : cases) EXPECT_EQ(left.contains(c.id), c.kept) << c.id;

  // Removing a file that is gone already is one error line.
  g_storeLog.clear();
  // The cleanup above has already removed this session's file.
  store.deleteSession("completed-8d");
  store.waitForPendingWrites();
  ASSERT_EQ(log().size(), 1);
  EXPECT_TRUE(log().first().startsWith("Failed to delete session completed-8d: "));
}

TEST(UploadSessionRecord, JsonKeepsWholeSecondsAndRejectsWhatItCannotRead) {
  timing::VirtualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5, 750), Qt::UTC));
  timing::Clock::setCurrent(&clock);
  MacNativeUploadSession s;
  s.id = "S";
  s.uploadId = "up_1";
  s.fileId = "file_1";
  s.teamId = "team_1";
  s.folderId = "recents";
  s.createdAt = s.lastModifiedAt = clock.now();
  // The clock carries 750 ms; the text is cut to the second, not rounded up to 10:00:06. Values
  // that were never set are left out instead of being written as null.
  const QJsonObject json = s.toJson();
  EXPECT_EQ(json.value("createdAt").toString(), "2026-12-15T10:00:05Z");
  EXPECT_FALSE(json.contains("totalPartsExpected"));
  EXPECT_FALSE(json.contains("lastError"));
  EXPECT_EQ(MacNativeUploadSession::fromJson(json)->createdAt, QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5), Qt::UTC));

  struct Case {
    const char* name;
    const char* key;
    QJsonValue value;  // undefined: key removed
    bool readable;
  };
  // Each row changes one key of a valid record. Null for an optional value and unknown keys are
  // accepted; wrong types, fractions and ids that would act as paths make the whole record
  // unreadable.
  const std::vector<Case> cases = {
      {"lastError null", "lastError", QJsonValue::Null, true},
      {"unknown key", "extra", 1, true},
      {"state outside the six", "state", "paused", false},
      {"no errorCount", "errorCount", QJsonValue::Undefined, false},
      {"fraction for an integer", "nextPartNumber", 1.5, false},
      {"text for a number", "errorCount", "0", false},
      {"fractional seconds", "createdAt", "2026-12-15T10:00:05.5Z", false},
      {"object for a list", "pendingParts", QJsonObject(), false},
      {"id that climbs out", "id", "../../victim", false},
      {"team id with a slash", "teamId", "team/1", false},
      {"part number 0", "pendingParts", QJsonArray{0}, false},
  };
  for (const Case& c : cases) {
    QJsonObject changed = json;
    if (c.value.isUndefined()) changed.remove(c.key);
    else changed.insert(c.key, c.value);
    EXPECT_EQ(MacNativeUploadSession::fromJson(changed).has_value(), c.readable) << c.name;
  }

  // Failures count per part; an upload clears the part's failure.
  s.markPartFailed(3, "T1");
  s.markPartFailed(3, "T2");
  s.markPartFailed(4, "T3");
  EXPECT_EQ(s.failedParts.first().retryCount, 2);
  // The limit is exclusive: part 3 has failed twice and is out at 2, part 4 has failed once and is
  // still in.
  EXPECT_EQ(s.getRetryableParts(2), QList<qint64>{4});
  s.markPartUploaded(3, "e", 10);
  // The same part again replaces its entry: the byte total stays 10 and does not become 20.
  s.markPartUploaded(3, "e2", 10);
  EXPECT_EQ(s.uploadedParts.size(), 1);
  EXPECT_EQ(s.totalBytesUploaded, 10);
  EXPECT_EQ(s.getRetryableParts(5), QList<qint64>{4});
  // Counts all three failures, T1 to T3; the later success of part 3 does not take its two back.
  EXPECT_EQ(s.errorCount, 3);
  // The global pointer must not outlive the local clock. The checks above are all EXPECTs, which
  // do not return early, so this line is reached.
  timing::Clock::setCurrent(nullptr);
}

}  // namespace
