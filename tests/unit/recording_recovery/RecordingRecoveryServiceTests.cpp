// The app's client of the runner's segment backups, over the real engine
// channel to a fake runner: reading the listing, and every failure turned
// into a neutral value with its log line.
#include "BackupRunnerFake.h"
#include "LibraryTestKit.h"

#include "native/RecordingRecoveryClient.h"
#include "services/RecordingRecoveryService.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using recoverytest::BackupRunnerFake;

// The fake and the client sit on the two ends of one messenger, so each call crosses the real
// channel. The messenger is declared before both because they are built from its endpoints.
class RecoveryService : public ::testing::Test {
 protected:
  sessiontest::LogCapture log;
  engine::BinaryMessenger messenger;
  BackupRunnerFake runner{messenger.runner()};
  app::RecordingRecoveryClient client{messenger.app()};
  app::RecordingRecoveryService service{client};

  QList<app::IncompleteRecording> list() { return librarytest::run(service.getIncompleteRecordings()); }
};

TEST_F(RecoveryService, OneUnreadableElementMakesTheWholeListingEmpty) {
  struct Case {
    const char* name;
    // Gets a valid element to spoil, so each case differs from a readable one by a single change.
    std::function<void(QVariantMap&)> change;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"as the runner sends it", [](QVariantMap&) {}, true},
      {"whole-number estimate", [](QVariantMap& m) { m["estimatedDuration"] = qint64(30); }, true},
      {"no recording type", [](QVariantMap& m) { m.remove("recordingType"); }, true},
      {"an unknown key", [](QVariantMap& m) { m["fileId"] = "file_1"; }, true},
      {"no lastModified", [](QVariantMap& m) { m.remove("lastModified"); }, false},
      {"no id", [](QVariantMap& m) { m.remove("id"); }, false},
      {"team id not text", [](QVariantMap& m) { m["teamId"] = qint64(4); }, false},
      {"segment count not whole", [](QVariantMap& m) { m["segmentCount"] = 3.5; }, false},
      {"estimate as text", [](QVariantMap& m) { m["estimatedDuration"] = "30"; }, false},
      {"recording type not text", [](QVariantMap& m) { m["recordingType"] = true; }, false},
      {"not a map", [](QVariantMap& m) { m.clear(); }, false},
  };
  // The first element is valid in every case. Whatever empties the listing is therefore the
  // changed second one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap second = BackupRunnerFake::element("bk_2", "Second");
    c.change(second);
    // An empty map marks the "not a map" case, and a plain string is sent in its place.
    const QVariant element = second.isEmpty() ? QVariant(QStringLiteral("bk_2")) : QVariant(second);
    runner.backups = QVariantList{BackupRunnerFake::element("bk_1", "First"), element};
    log.clear();
    const QList<app::IncompleteRecording> read = list();
    // The result is two or none. A listing of one would mean the unreadable element had been
    // skipped.
    EXPECT_EQ(read.size(), c.readable ? 2 : 0);
    EXPECT_EQ(log.has("Found recoverable: First"), c.readable) << "no element is announced before all are read";
    EXPECT_EQ(log.has("Unexpected error getting incomplete recordings"), !c.readable);
  }
}

TEST_F(RecoveryService, ElementsAreReadInTheRunnersOrderWithTheirValues) {
  // The two elements differ in each value checked below, so a mix-up between fields or elements
  // would show.
  runner.backups = QVariantList{BackupRunnerFake::element("bk_new", "Standup", 13),
                                BackupRunnerFake::element("bk_old", "Review", 2, "team_b", "fld_9")};
  const QList<app::IncompleteRecording> read = list();
  ASSERT_EQ(read.size(), 2);
  EXPECT_EQ(read[0].id, "bk_new");
  EXPECT_EQ(read[0].segmentCount, 13);
  EXPECT_DOUBLE_EQ(read[0].estimatedDuration, 130.0);
  // The fake sends 1765800000.25 seconds since the epoch. The quarter second has to survive as 250
  // ms.
  EXPECT_EQ(read[0].lastModified.toMSecsSinceEpoch(), 1765800000250);
  EXPECT_EQ(read[0].lastModified.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(read[1].teamId, "team_b");
  EXPECT_EQ(read[1].folderId, "fld_9");
  EXPECT_EQ(read[1].fileName, "Review");
  EXPECT_TRUE(log.has("Native returned: 2 recordings"));
  // 13 segments of 10 s make 130 s, shown as 2 minutes and 10 seconds. The 20 s of the next line
  // stay below a minute and show no minutes.
  EXPECT_TRUE(log.has("Found recoverable: Standup (13 segments, 2m 10s)"));
  EXPECT_TRUE(log.has("Found recoverable: Review (2 segments, 20s)"));
}

TEST(IncompleteRecordingDuration, WholeSecondsThenMinutes) {
  // Fractions are cut and not rounded, so 59.9 stays 59s. From 60 on the text has minutes and
  // seconds, 75 being 1m 15s, and there is no step to hours: 3600 is 60m 0s.
  const std::vector<std::pair<double, QString>> cases = {
      {0.0, "0s"}, {45.0, "45s"}, {59.9, "59s"}, {60.0, "1m 0s"}, {75.0, "1m 15s"}, {3600.0, "60m 0s"}};
  for (const auto& [seconds, text] : cases) {
    app::IncompleteRecording r;
    r.estimatedDuration = seconds;
    EXPECT_EQ(r.formattedDuration(), text) << seconds;
  }
}

TEST_F(RecoveryService, ListingFailuresReadAsNoBackups) {
  struct Case {
    const char* name;
    // Changes the fake before the listing is asked for, so each case fails in exactly one way.
    std::function<void(BackupRunnerFake&)> script;
    QString logged;
  };
  // A null answer is not treated as malformed: it logs the plain "none found" line, while a string
  // or an unknown method logs an unexpected error. All four still read as an empty list.
  const std::vector<Case> cases = {
      {"error answer", [](BackupRunnerFake& r) { r.listError = BackupRunnerFake::Error{"IO", "disk gone"}; },
       "Failed to get incomplete recordings: disk gone"},
      {"no such method", [](BackupRunnerFake& r) { r.listUnknown = true; }, "Unexpected error getting incomplete recordings"},
      {"not a list", [](BackupRunnerFake& r) { r.backups = QStringLiteral("bk_1"); }, "Unexpected error getting incomplete recordings"},
      {"null", [](BackupRunnerFake& r) { r.backups = QVariant(); }, "No incomplete recordings found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second fake on the same endpoint takes over the channel's handler from the fixture's
    // runner. It lasts for one case, so no scripted failure reaches the next.
    BackupRunnerFake scripted(messenger.runner());
    c.script(scripted);
    log.clear();
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(log.has(c.logged));
  }
}

TEST_F(RecoveryService, RebuildAndCleanupNeverRaise) {
  // Nothing creates this file. The service passes on the path it is given, and the check that the
  // file exists belongs to the recovery run.
  runner.rebuilds["bk_ok"] = {QStringLiteral("/tmp/recovered_bk_ok.mp4"), std::nullopt};
  runner.rebuilds["bk_bad"] = {std::nullopt, BackupRunnerFake::Error{"RECOVERY_FAILED", "segments unreadable"}};
  const auto recovered = librarytest::run(service.recoverRecording("bk_ok"));
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->path, QStringLiteral("/tmp/recovered_bk_ok.mp4"));
  EXPECT_FALSE(recovered->partial) << "a bare path is a full recovery";
  EXPECT_TRUE(log.has("Recording recovered successfully: /tmp/recovered_bk_ok.mp4"));
  // No rebuild is scripted for bk_none, so the fake answers null. That and the error answer below
  // both read as no recording and differ only in the log.
  EXPECT_EQ(librarytest::run(service.recoverRecording("bk_none")), std::nullopt);
  EXPECT_TRUE(log.has("Recording recovery returned null for: bk_none"));
  EXPECT_EQ(librarytest::run(service.recoverRecording("bk_bad")), std::nullopt);
  EXPECT_TRUE(log.has("Failed to recover recording bk_bad: segments unreadable"));

  runner.cleanupOldError = BackupRunnerFake::Error{"IO", "read-only"};
  // The runner refuses this call, and the test passes only if waiting for it raises nothing.
  librarytest::run(service.cleanupOldRecordings());
  EXPECT_TRUE(log.has("Failed to cleanup old recordings: read-only"));
  // The call was made once, with the 7 days the service uses when no number is given, and was not
  // repeated after the error.
  EXPECT_EQ(runner.calls.filter("cleanupOldRecordings"), QStringList{"cleanupOldRecordings:7"});
}

// The rebuild's answer from this runner (a map) and from an older one (a bare path).
TEST(RecoveredRecordingAnswer, EveryShapeReadsAsItsRecoveryOrIsRefused) {
  struct Case {
    const char* name;
    QVariant answer;
    // When true, the answer must raise and the fields after it are not read. When false with no
    // path, the answer is refused quietly as nothing recovered.
    bool raises;
    std::optional<QString> path;
    bool partial;
    double missingSeconds;
    QString text;
  };
  const QString p = QStringLiteral("/tmp/rebuilt.mp4");
  const QString full = QStringLiteral("Recording recovered and uploaded");
  // Missing seconds make a recovery partial even if the map says otherwise. In the text 12.4
  // becomes 12 and 0.2 becomes 1, so a loss is never shown as 0 s, and a partial answer without
  // seconds says "some of it".
  const std::vector<Case> cases = {
      {"null", QVariant(), false, std::nullopt, false, 0, {}},
      {"a bare path: full", p, false, p, false, 0, full},
      {"an empty path", QString(), false, std::nullopt, false, 0, {}},
      {"a complete map", QVariantMap{{"path", p}, {"partial", false}, {"missingSeconds", 0.0}}, false, p, false, 0, full},
      {"a partial map", QVariantMap{{"path", p}, {"partial", true}, {"missingSeconds", 12.4}}, false, p, true, 12.4,
       QStringLiteral("Recording recovered with 12 s missing")},
      {"seconds missing make it partial", QVariantMap{{"path", p}, {"partial", false}, {"missingSeconds", qint64(3)}},
       false, p, true, 3, QStringLiteral("Recording recovered with 3 s missing")},
      {"under a second still counts", QVariantMap{{"path", p}, {"partial", true}, {"missingSeconds", 0.2}}, false, p,
       true, 0.2, QStringLiteral("Recording recovered with 1 s missing")},
      {"partial with no seconds known", QVariantMap{{"path", p}, {"partial", true}}, false, p, true, 0,
       QStringLiteral("Recording recovered with some of it missing")},
      {"a map without a path", QVariantMap{{"partial", false}}, false, std::nullopt, false, 0, {}},
      {"a path of another type", QVariantMap{{"path", 7}}, true, std::nullopt, false, 0, {}},
      {"negative seconds", QVariantMap{{"path", p}, {"missingSeconds", -1.0}}, true, std::nullopt, false, 0, {}},
      {"a list", QVariantList{p}, true, std::nullopt, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.raises) {
      EXPECT_THROW(app::RecoveredRecording::fromAnswer(c.answer), std::invalid_argument);
      continue;
    }
    const std::optional<app::RecoveredRecording> read = app::RecoveredRecording::fromAnswer(c.answer);
    // Fatal on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(read.has_value(), c.path.has_value());
    if (!read) continue;
    EXPECT_EQ(read->path, *c.path);
    EXPECT_EQ(read->partial, c.partial);
    EXPECT_DOUBLE_EQ(read->missingSeconds, c.missingSeconds);
    EXPECT_EQ(read->userText(), c.text);
  }
}

}  // namespace
