// The upload state holder against the fake service: which path a size takes,
// what a failure leaves behind, two uploads of one name side by side, rows
// that never go back, and link imports with their placeholder and names.
#include "TestWait.h"
#include "UploadFaults.h"
#include "UploadTestKit.h"
#include "RecordingTransport.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/upload/UploadProvider.h"
#include "services/SentryService.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using app::UploadProvider;
using namespace uploadtest;

namespace {

// The single-upload limit: 10 MiB.
constexpr qint64 kTenMiB = 10'485'760;

const QString kTeam = QStringLiteral("team_4b81d0e2");

// Puts a library and an upload state holder on top of the base fixture's api, and collects error
// reports in a plain list. Tests start uploads or imports on the holder, move the virtual clock
// until they end, then compare the rows, the library's files, the requests the service saw and the
// reports.
class UploadState : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    // The library comes first because the upload holder is given a raw pointer to it.
    library = std::make_unique<app::LibraryProvider>(app::Preferences::shared(), api.get());
    uploads = std::make_unique<UploadProvider>(library.get(), api.get());
    app::SentryService::setRandomSource([] { return 0.0; });  // every report is sent
    app::SentryService::initialize({}, std::make_unique<sessiontest::RecordingTransport>(&reports));
  }
  // Takes things down in reverse: reporting first, as its transport holds a pointer to the reports
  // list, then the upload holder before the library it points to, and the base fixture last
  // because both were built on its api.
  void TearDown() override {
    app::SentryService::resetForTesting();
    app::SentryService::setRandomSource(nullptr);
    uploads.reset();
    library.reset();
    UploadServiceTest::TearDown();
  }

  QStringList rowIds() const {
    QStringList ids;
    for (const app::UploadData& row : uploads->activeUploads()) ids << row.fileId;
    return ids;
  }
  QStringList libraryNames() const {
    QStringList names;
    for (const app::File& file : library->files().data) names << file.name;
    return names;
  }

  // A member is constructed before SetUp runs, so this is in place by the time reporting is
  // initialized there.
  sessiontest::ScopedEnv environment{"SENTRY_ENVIRONMENT", QStringLiteral("staging")};
  QList<QJsonObject> reports;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<UploadProvider> uploads;
};

// Starts a task and flags its end, so a test can run two side by side.
struct Running {
  bool done = false;
  bool result = false;
};

// A QCoro task starts running at once, so the upload has already gone to its first suspension when
// this returns. The result is written before done, so whoever waits for done reads a final result.
// The Running object is held by reference and must outlive the task.
QCoro::Task<> track(QCoro::Task<bool> task, Running& running) {
  running.result = co_await task;
  running.done = true;
}

}  // namespace

// Pins the limit as inclusive: 10,485,760 bytes ask for one single grant and no multipart init,
// while 10,485,761 bytes do the opposite.
TEST_F(UploadState, TenMiBGoesByOnePutAndOneByteMoreInParts) {
  struct Case {
    const char* name;
    qint64 size;
    int singleGrants;
    int multipartInits;
  };
  const std::vector<Case> cases = {
      {"exactly 10 MiB", kTenMiB, 1, 0},
      {"10 MiB + 1", kTenMiB + 1, 0, 1},
  };
  int seed = 1;
  for (const Case& c : cases) {
    // The request counts are per case: the second size expects 0 single grants right after the
    // first size made one.
    service().reset();
    const QString name = QStringLiteral("size_%1.mp4").arg(seed);
    const QString path = writeRandomFile(dir, name, c.size, seed++);
    const auto outcome = drive(uploads->uploadFile(path, kTeam, QStringLiteral("recents"), name), time.clock);
    ASSERT_TRUE(outcome.value) << c.name;
    EXPECT_TRUE(*outcome.value) << c.name;
    EXPECT_EQ(requestsTo("POST", "/files/upload/urls/").size(), c.singleGrants) << c.name;
    EXPECT_EQ(requestsTo("PUT", "/files/upload/multipart/init/").size(), c.multipartInits) << c.name;
    EXPECT_TRUE(uploads->activeUploads().isEmpty()) << c.name;
    // The newest file is expected at the front. On an empty list value(0) gives an empty string,
    // so the check fails instead of reading out of range.
    EXPECT_EQ(libraryNames().value(0), name) << c.name;
  }
  EXPECT_TRUE(reports.isEmpty());
}

TEST_F(UploadState, AFailedUploadLeavesNoRowAndOneReport) {
  struct Case {
    const char* name;
    qint64 size;  // 0: no file at all
    testsupport::ScriptedFault fault;
    QString error;
  };
  const testsupport::ScriptedFault multipartRefused =
      answer200("/v2/files/upload/multipart/finalize/", {{"success", false}});
  const std::vector<Case> cases = {
      {"missing file", 0, {}, "File not found"},
      {"no upload parameters", 1024, noUploadGrants(), "No upload parameters received from server"},
      {"finalize refused without message", 1024, refusedSingleFinalize(), "Failed to finalize upload"},
      {"multipart finalize refused", kTenMiB + 1, multipartRefused,
       "Failed to finalize multipart upload"},
  };
  int seed = 10;
  for (const Case& c : cases) {
    // Resetting each round means the abort count after the loop covers the last case alone, so the
    // multipart case has to stay last.
    service().reset();
    reports.clear();
    if (!c.fault.pathPrefix.isEmpty()) service().scriptFault(c.fault);
    const QString name = QStringLiteral("broken_%1.mp4").arg(seed);
    // Size 0 picks a path that is never written, which is how the missing file case fails before
    // any fault is needed.
    const QString path = c.size ? writeRandomFile(dir, name, c.size, seed) : dir.filePath(QStringLiteral("absent.mp4"));
    ++seed;
    QSignalSpy changed(uploads.get(), &UploadProvider::changed);
    const auto outcome = drive(uploads->uploadFile(path, kTeam, QStringLiteral("recents"), name), time.clock);
    ASSERT_TRUE(outcome.value) << c.name;
    EXPECT_FALSE(*outcome.value) << c.name;
    EXPECT_TRUE(uploads->activeUploads().isEmpty()) << c.name;
    EXPECT_GE(changed.count(), 1) << c.name;
    // This must stop the test on a mismatch because reports[0] is read next. Exactly one also
    // rules out the same failure being reported twice.
    ASSERT_EQ(reports.size(), 1) << c.name;
    EXPECT_EQ(reports[0]["hint"].toObject()["message"].toString(), "File import upload failed") << c.name;
    const QString value = reports[0]["exceptions"].toArray().at(0)["value"].toString();
    EXPECT_TRUE(value.contains(c.error)) << c.name << ": " << value.toStdString();
    EXPECT_FALSE(libraryNames().contains(name)) << c.name;
  }
  // The failed multipart upload gave its session back.
  EXPECT_EQ(requestsTo("DELETE", "/files/upload/multipart/abort/").size(), 1);
}

TEST_F(UploadState, TwoUploadsOfOneNameRunSideBySideToTheEnd) {
  const QString name = QStringLiteral("standup.mp4");
  // The files differ on disk by their prefix, but both are uploaded under the same name. The sizes
  // send one through multipart and the other, at 2048 bytes, through a single PUT.
  const QString big = writeRandomFile(dir, QStringLiteral("a_") + name, kTenMiB + 1, 21);
  const QString small = writeRandomFile(dir, QStringLiteral("b_") + name, 2048, 22);

  // The multipart one fails while the single one is still in its PUT.
  service().scriptFault(answer200("/v2/files/upload/multipart/finalize/", {{"success", false}}));
  testsupport::ScriptedFault slowPut;
  slowPut.method = "PUT";
  slowPut.pathPrefix = "/__upload/";
  slowPut.delayMs = 1500;
  service().scriptFault(slowPut);

  Running failing, passing;
  auto first = track(uploads->uploadFile(big, kTeam, QStringLiteral("recents"), name), failing);
  auto second = track(uploads->uploadFile(small, kTeam, QStringLiteral("recents"), name), passing);
  // Started in the same (virtual) millisecond: two rows, two ids.
  ASSERT_EQ(rowIds().size(), 2);
  EXPECT_NE(rowIds()[0], rowIds()[1]);

  ASSERT_TRUE(runUntil([&] { return failing.done; }, time.clock, 60000));
  EXPECT_FALSE(failing.result);
  // Proves the two really overlapped; had the small upload ended already, the row check below
  // would say nothing about removing the wrong row.
  EXPECT_FALSE(passing.done);
  // The other upload's row stays.
  ASSERT_EQ(uploads->activeUploads().size(), 1);
  // Both rows carry the same file name, so only the local path tells which one survived.
  EXPECT_EQ(uploads->activeUploads()[0].localFilePath, small);

  ASSERT_TRUE(runUntil([&] { return passing.done; }, time.clock, 60000));
  EXPECT_TRUE(passing.result);
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_EQ(libraryNames().value(0), name);
  EXPECT_EQ(requestsTo("DELETE", "/files/upload/multipart/abort/").size(), 1);
  // The one report belongs to the failed multipart upload; the successful one adds none.
  EXPECT_EQ(reports.size(), 1);
}

TEST_F(UploadState, ProgressOfARowNeverGoesBack) {
  uploads->addFileToUploads({QStringLiteral("voice_1"), QStringLiteral("memo.m4a"), QStringLiteral("recents"), 0.2});
  struct Step {
    const char* name;
    QString id;
    double fraction;
    double expected;
    bool notifies;
  };
  // The steps share one row and build on each other: 0.2 rises to 0.5, then 0.4 and NaN are
  // dropped without a signal, 0.5 again is accepted and still notifies, the unknown id touches
  // nothing, and 1.0 ends it. Reordering them changes the expected values.
  const std::vector<Step> steps = {
      {"forward", "voice_1", 0.5, 0.5, true},
      {"lower", "voice_1", 0.4, 0.5, false},
      {"not a number", "voice_1", std::nan(""), 0.5, false},
      {"same", "voice_1", 0.5, 0.5, true},
      {"unknown id", "voice_2", 0.9, 0.5, false},
      {"to the end", "voice_1", 1.0, 1.0, true},
  };
  for (const Step& s : steps) {
    // A new spy for each step makes the count 0 or 1 for that step alone.
    QSignalSpy changed(uploads.get(), &UploadProvider::changed);
    uploads->updateFileProgress(s.id, s.fraction);
    EXPECT_EQ(changed.count(), s.notifies ? 1 : 0) << s.name;
    ASSERT_EQ(uploads->activeUploads().size(), 1) << s.name;
    EXPECT_DOUBLE_EQ(uploads->activeUploads()[0].progress, s.expected) << s.name;
  }

  // A real multipart upload reports parts out of order; the row only rises.
  const QString path = writeRandomFile(dir, QStringLiteral("long.mov"), 3 * 5 * 1024 * 1024 + 7, 31);
  // The file has 15,728,647 bytes, well over the single upload limit, so it goes up in parts.
  std::vector<double> seen;
  QObject::connect(uploads.get(), &UploadProvider::changed, [&] {
    for (const app::UploadData& row : uploads->activeUploads()) {
      // The voice_1 row is still in the list at 1.0; without the name filter its value would mix
      // in and break the sorted check.
      if (row.fileName == u"long.mov") seen.push_back(row.progress);
    }
  });
  const auto outcome = drive(uploads->uploadFile(path, kTeam, QStringLiteral("recents"), QStringLiteral("long.mov")),
                             time.clock);
  ASSERT_TRUE(outcome.value && *outcome.value);
  // An empty or very short list would count as sorted, so enough samples are required first. Equal
  // neighbours are fine, since a signal need not mean progress.
  ASSERT_GT(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(UploadState, RemovingAnUnknownRowStillNotifiesAndCopiesDoNotChange) {
  uploads->addFileToUploads({QStringLiteral("a"), QStringLiteral("a.mp4"), QStringLiteral("recents"), 0.1});
  // This copy is taken before the removals; it must still hold its one row after the holder's own
  // list is empty.
  const QList<app::UploadData> handedOut = uploads->activeUploads();
  QSignalSpy changed(uploads.get(), &UploadProvider::changed);
  uploads->removeFileFromUploads(QStringLiteral("nobody"));
  // The signal comes even though no row matched, so listeners cannot take it as proof that
  // something was removed.
  EXPECT_EQ(changed.count(), 1);
  uploads->removeFileFromUploads(QStringLiteral("a"));
  EXPECT_TRUE(uploads->activeUploads().isEmpty());
  EXPECT_EQ(handedOut.size(), 1);
}

TEST_F(UploadState, AnAcceptedLinkBecomesAPendingRowAndAPlaceholderFile) {
  struct Case {
    const char* name;
    QString folderId;
    QJsonValue parentId;
  };
  const std::vector<Case> cases = {
      {"recents", "recents", QJsonValue::Null},
      {"a folder", "folder_0001", "folder_0001"},
  };
  for (const Case& c : cases) {
    service().reset();
    const QString link = QStringLiteral("https://media.example.test/talks/keynote.mp4");
    std::vector<app::ImportData> first;
    auto connection = QObject::connect(uploads.get(), &UploadProvider::changed, [&] {
      // Keeps only the first row ever seen. The initiating state has to be caught from the signal,
      // because by the end of the import the row is already pending.
      if (first.empty() && !uploads->activeImports().isEmpty()) first.push_back(uploads->activeImports()[0]);
    });
    const auto outcome = drive(uploads->importUrl(c.folderId, kTeam, link), time.clock);
    // The lambda refers to this round's vector, so it must be cut off before that vector goes out
    // of scope and the next round signals.
    QObject::disconnect(connection);
    ASSERT_TRUE(outcome.value) << c.name;
    EXPECT_TRUE(*outcome.value) << c.name;
    ASSERT_EQ(first.size(), 1u) << c.name;
    EXPECT_TRUE(first[0].fileId.startsWith("temp_")) << c.name;
    EXPECT_EQ(first[0].fileName, "keynote.mp4") << c.name;
    EXPECT_EQ(first[0].status, app::ImportStatus::initiating) << c.name;

    const QList<app::ImportData> rows = uploads->activeImports();
    ASSERT_FALSE(rows.isEmpty()) << c.name;
    // The temp_ id seen at the start has been replaced by an imp_ id once the link is accepted.
    EXPECT_TRUE(rows.last().fileId.startsWith("imp_")) << c.name;
    EXPECT_EQ(rows.last().status, app::ImportStatus::pending) << c.name;

    // Passing a fixed time makes createdAt checkable: 9:07:01 and 250 ms must come out zero-padded
    // and with milliseconds. The folder id "recents" stands for no parent and gives null, while
    // "folder_0001" is passed through.
    const QJsonObject placeholder = UploadProvider::importPlaceholder(
        QJsonObject{{"fileId", rows.last().fileId}, {"name", "keynote.mp4"}}, kTeam, c.folderId,
        QDateTime(QDate(2026, 3, 5), QTime(9, 7, 1, 250)));
    EXPECT_EQ(placeholder["parentId"], c.parentId) << c.name;
    EXPECT_EQ(placeholder["status"].toString(), "processing") << c.name;
    EXPECT_EQ(placeholder["createdAt"].toString(), "2026-03-05T09:07:01.250") << c.name;
    EXPECT_EQ(placeholder["type"].toString(), "Import") << c.name;
    // value(0) returns a copy that the reference keeps alive; with no files it is a default File,
    // and the id check fails.
    const app::File& added = library->files().data.value(0);
    EXPECT_EQ(added.id, rows.last().fileId) << c.name;
    EXPECT_TRUE(added.isImporting()) << c.name;
    // A leftover row would sit at index 0 in the next round and be captured there as the first one
    // seen.
    uploads->removeImport(rows.last().fileId);
  }
}

// Covers two kinds of refusal: a 200 answer whose body says no, and a plain 500. Both must end in
// false and take the early row away again.
TEST_F(UploadState, ARefusedLinkLeavesNoRow) {
  service().scriptFault(answer200("/v2/files/import/", {{"success", false}}));
  const auto outcome = drive(uploads->importUrl("recents", kTeam, "https://media.example.test/a.mp4"), time.clock);
  ASSERT_TRUE(outcome.value);
  EXPECT_FALSE(*outcome.value);
  EXPECT_TRUE(uploads->activeImports().isEmpty());

  service().reset();
  testsupport::ScriptedFault broken;
  broken.pathPrefix = "/v2/files/import/";
  broken.status = 500;
  service().scriptFault(broken);
  const auto failed = drive(uploads->importUrl("recents", kTeam, "https://media.example.test/a.mp4"), time.clock);
  ASSERT_TRUE(failed.value);
  EXPECT_FALSE(*failed.value);
  EXPECT_TRUE(uploads->activeImports().isEmpty());
}

TEST_F(UploadState, TwoLinksImportedInOneMillisecondGetTheirOwnRows) {
  testsupport::ScriptedFault slow;
  slow.pathPrefix = "/v2/files/import/";
  // The delay keeps both requests open, so the rows are inspected while each import still waits
  // for its answer.
  slow.delayMs = 300;
  service().scriptFault(slow);
  Running a, b;
  auto first = track(uploads->importUrl("recents", kTeam, "https://media.example.test/a.mp4"), a);
  auto second = track(uploads->importUrl("recents", kTeam, "https://media.example.test/b.mp4"), b);
  const QList<app::ImportData> rows = uploads->activeImports();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_NE(rows[0].fileId, rows[1].fileId);
  ASSERT_TRUE(runUntil([&] { return a.done && b.done; }, time.clock, 20000));
  EXPECT_TRUE(a.result && b.result);
  QStringList names;
  for (const app::ImportData& row : uploads->activeImports()) names << row.fileName;
  // Each row keeps its own name and the starting order after both answers have come in.
  EXPECT_EQ(names, (QStringList{"a.mp4", "b.mp4"}));
}

TEST(LinkName, GuessedFromTheLinkUntilTheServiceNamesIt) {
  struct Case {
    const char* name;
    QString link;
    QString expected;
  };
  // 96 letters plus the four of ".mp4" make 100, and mid(1) drops one for 99. The longest name
  // taken from a link is thus 99 characters; at 100 the generic name is used.
  const QString longName = QString(96, QLatin1Char('x')) + QStringLiteral(".mp4");  // 100 characters
  // A segment needs a dot to count as a file name, the query is not part of it, and a trailing
  // slash is ignored. The dots of a bare host do not count. YouTube and Vimeo links get a fixed
  // name, and unparsable text falls back to the generic one.
  const std::vector<Case> cases = {
      {"file segment", "https://cdn.example.test/media/talk.mp4?sig=1", "talk.mp4"},
      {"trailing slash", "https://cdn.example.test/media/talk.mp4/", "talk.mp4"},
      {"no dot", "https://cdn.example.test/media/talk", "Importing Media"},
      {"no path", "https://cdn.example.test", "Importing Media"},
      {"99 characters", "https://cdn.example.test/" + longName.mid(1), longName.mid(1)},
      {"100 characters", "https://cdn.example.test/" + longName, "Importing Media"},
      {"youtube", "https://www.youtube.com/watch?v=abc", "YouTube Video"},
      {"youtube short", "https://youtu.be/abc", "YouTube Video"},
      {"vimeo", "https://vimeo.com/12345", "Vimeo Video"},
      {"not a link", "ht tp://%%", "Importing Media"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UploadProvider::extractFileNameFromUrl(c.link), c.expected) << c.name;
  }
}
