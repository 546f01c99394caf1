/*
 * Plants damaged or hostile entries in the upload session folder and checks that the store sets
 * them aside without following them anywhere else. Each planted entry is read, cleaned up and
 * resumed through the fixture's storage and manager, while snapshots of a canary folder and of the
 * part files show whether anything outside changed. Further tests cover a first start on an empty
 * folder, and ids that could climb out of a path or a route, given straight to the store and to
 * the API client. Store writes may still be pending when a call returns, so they are waited for
 * before the disk is checked.
 */
#include "UploadEngineFixture.h"

#include "../chunk_writers/LogCapture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>

using runner::MacNativeApiError;
using runner::MacNativeUploadSession;
using runner::MacUploadSessionState;
using namespace uploadtest;

namespace {

const QByteArray kStoreLog = "io.vantrel.app.macos.MacNativeUploadSessionStorage";

// `modified` becomes both the creation and the change date, so a session is equally old by either
// when old ones are cleaned up.
MacNativeUploadSession someSession(const QString& id, MacUploadSessionState state, const QDateTime& modified) {
  MacNativeUploadSession s;
  s.id = id;
  s.uploadId = "upload_1";
  s.fileId = "file_1";
  s.teamId = "team_1";
  s.folderId = "folder_1";
  s.fileName = "Meeting.mp4";
  s.contentType = "video/mp4";
  s.state = state;
  s.createdAt = s.lastModifiedAt = modified;
  return s;
}

// ASSERT_TRUE works only in a function returning void, and the planting lambdas return a name, so
// the check sits here. A failure leaves this helper but not the test. The file is closed on
// return, so the bytes are there for the next reader.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

QByteArray jsonOf(const MacNativeUploadSession& s) { return QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact); }

// Every file below `root` with its bytes (a link by its target's name).
std::map<QString, QByteArray> snapshot(const QString& root) {
  std::map<QString, QByteArray> out;
  // Hidden and System bring in dot files, broken links and FIFOs too. Directories cannot be opened
  // as files and appear as "?", so even a new empty folder changes the snapshot. Do not use it on
  // a folder holding a FIFO: opening one to read waits for a writer.
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    QFile file(path);
    out[path] = info.isSymLink() ? info.symLinkTarget().toUtf8() : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
  }
  return out;
}

// The helpers are public because the planting lambdas reach them through a SessionFolderTest
// reference, which a derived test class could not do with protected members.
class SessionFolderTest : public UploadEngineTest {
 public:
  QString sessionsDir() const { return storage->sessionsDirectory(); }
  QString canaryDir() const { return dir.filePath("canary"); }
};

TEST_F(SessionFolderTest, PoisonedSessionFilesAreSetAsideAndNothingOutsideIsTouched) {
  // Well past the 7 given to cleanupOldSessions below, so a finished session with this date is due
  // for removal if the store accepts it.
  const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
  const QString goodId = "0F0E0D0C-1111-4222-8333-444455556666";
  struct Row {
    const char* name;
    // Plants the bad entry; answers its name in the sessions folder.
    std::function<QString(SessionFolderTest&)> plant;
  };
  const std::vector<Row> rows = {
      {"id climbs out of the folder",
       [&](auto& t) {
         // Joined to the sessions folder with ".json" added, this id names victim.json in the
         // canary folder. It is completed and old, so a cleanup that believed the id would delete
         // that file.
         writeFile(t.sessionsDir() + "/A1.json",
                   jsonOf(someSession("../canary/victim", MacUploadSessionState::completed, old)));
         return QString("A1.json");
       }},
      {"id is a wildcard",
       [&](auto& t) {
         // Finalisable at once (no part expected), and then its part files go.
         auto ids = std::get<runner::MacMultipartInitResponse>(
             QCoro::waitFor(t.client.initializeMultipartUpload("team_1", "folder_1", "video/mp4", std::nullopt)));
         // The ids come from the service itself, so a finalize call would refer to a real upload.
         // Used as a file pattern, the id "*" would match the part files of every session.
         MacNativeUploadSession s = someSession("*", MacUploadSessionState::uploading, QDateTime::currentDateTimeUtc());
         s.fileId = ids.fileId;
         s.uploadId = ids.uploadId;
         s.totalPartsExpected = 0;
         writeFile(t.sessionsDir() + "/*.json", jsonOf(s));
         return QString("*.json");
       }},
      {"id differs from its file name",
       [&](auto& t) {
         // Claims the id of the good session but is old and failed. Were the id believed, cleaning
         // it up would remove the good session's file.
         writeFile(t.sessionsDir() + "/B2.json", jsonOf(someSession(goodId, MacUploadSessionState::failed, old)));
         return QString("B2.json");
       }},
      {"a FIFO",
       [&](auto& t) {
         // Opening a FIFO for reading blocks until a writer comes, and none does, so a reader that
         // does not look at the file type first hangs.
         EXPECT_EQ(::mkfifo(QFile::encodeName(t.sessionsDir() + "/C3.json").constData(), 0600), 0);
         return QString("C3.json");
       }},
      {"larger than 1 MiB",
       [&](auto& t) {
         QJsonObject json = someSession("D4", MacUploadSessionState::uploading, old).toJson();
         // The id fits the file name and the JSON is valid; 2097152 padding characters make size
         // the only fault.
         json.insert("padding", QString(2 * 1024 * 1024, QLatin1Char('x')));
         writeFile(t.sessionsDir() + "/D4.json", QJsonDocument(json).toJson(QJsonDocument::Compact));
         return QString("D4.json");
       }},
      {"a link to a session outside",
       [&](auto& t) {
         // The target would be a valid session under this name, so only the link is wrong. It lies
         // in the canary folder, where the snapshot shows if it was changed or removed through the
         // link.
         writeFile(t.canaryDir() + "/E5.json", jsonOf(someSession("E5", MacUploadSessionState::completed, old)));
         EXPECT_TRUE(QFile::link(t.canaryDir() + "/E5.json", t.sessionsDir() + "/E5.json"));
         return QString("E5.json");
       }},
      {"does not decode", [&](auto& t) {
         writeFile(t.sessionsDir() + "/F6.json", "{\"id\": \"F6\", \"state\": ");
         return QString("F6.json");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Storage and manager are shared by the rows, so the folders are emptied to keep one row's
    // leftovers out of the next one's counts.
    QDir(sessionsDir()).removeRecursively();
    QDir(canaryDir()).removeRecursively();
    QDir(manager->tempChunkDirectory()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(sessionsDir()) && QDir().mkpath(canaryDir()) &&
                QDir().mkpath(manager->tempChunkDirectory()));
    // What must survive: a file beside the data folder, a good session, and another session's part file.
    writeFile(canaryDir() + "/victim.json", "keep me");
    const MacNativeUploadSession good = someSession(goodId, MacUploadSessionState::completed, QDateTime::currentDateTimeUtc());
    writeFile(sessionsDir() + "/" + goodId + ".json", jsonOf(good));
    writeFile(manager->partFilePath("7A7A7A7A-0000-4000-8000-000000000001", 1), "another session's part");
    const QString bad = row.plant(*this);
    // Taken after planting, since the link row adds a file to the canary folder itself.
    const auto canaryBefore = snapshot(canaryDir());
    const auto partsBefore = snapshot(manager->tempChunkDirectory());

    LogCapture log(kStoreLog);
    QElapsedTimer timer;
    timer.start();
    // Read on another thread, so that a read stuck on the FIFO becomes a failure after 1 s and not
    // a hung test.
    std::future<QList<MacNativeUploadSession>> loading = std::async(std::launch::async, [&] { return storage->loadAllSessions(); });
    if (loading.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      ADD_FAILURE() << "the read did not return within 1 s";
      // Lets a reader blocked on the FIFO go on.
      const int fd = ::open(QFile::encodeName(sessionsDir() + "/" + bad).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    const QList<MacNativeUploadSession> loaded = loading.get();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, good.id);
    EXPECT_EQ(loaded[0].state, good.state);
    // Set aside under a name of its own, logged once however often the folder is read.
    const QStringList entries = QDir(sessionsDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_FALSE(entries.contains(bad)) << entries.join(",").toStdString();
    // filter() with a plain string compares text, so the star in "*.json" stands for itself here.
    EXPECT_EQ(entries.filter(bad + ".unreadable-").size(), 1) << entries.join(",").toStdString();
    // Everything that might act on a bad entry runs now. Resuming can go on after the call
    // returns, so events are drained again after a pause, and the late writes are awaited before
    // the log and folders are compared.
    storage->cleanupOldSessions(7);
    manager->resumeIncompleteSessions();
    storage->waitForPendingWrites();
    testsupport::drainEvents();
    QThread::msleep(300);
    testsupport::drainEvents();
    storage->waitForPendingWrites();
    EXPECT_EQ(log.count(bad), 1) << log.lines().join("\n").toStdString();
    EXPECT_LT(timer.elapsed(), 5000);

    EXPECT_EQ(snapshot(canaryDir()), canaryBefore);
    EXPECT_EQ(snapshot(manager->tempChunkDirectory()), partsBefore);
    EXPECT_TRUE(QFileInfo::exists(sessionsDir() + "/" + goodId + ".json"));
    EXPECT_TRUE(requestsUnder("/v2/files/upload/multipart/finalize/").isEmpty());
  }
}

TEST_F(SessionFolderTest, AFirstStartWithoutASessionsFolderIsAnEmptyStoreAndLogsNothing) {
  QTemporaryDir fresh;
  runner::MacNativeUploadSessionStorage store(fresh.path());
  // Starts after the store is built, so it covers the two reads and not the constructor.
  LogCapture log(kStoreLog);
  EXPECT_TRUE(store.loadAllSessions().isEmpty());
  EXPECT_TRUE(store.getActiveSessions().isEmpty());
  EXPECT_TRUE(QFileInfo(store.sessionsDirectory()).isDir());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(SessionFolderTest, TheStoreNeverMakesAPathOfAnIdOutsideTheForm) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  writeFile(dir.filePath("victim.json"), "keep me");
  // Save could overwrite victim.json and delete could remove it, so both are tried. The empty
  // folder at the end shows that the refused session was not stored under another name either.
  storage->saveSession(someSession("../victim", MacUploadSessionState::failed, now));
  storage->deleteSession("../victim");
  storage->deleteSession("..");
  storage->waitForPendingWrites();
  QFile victim(dir.filePath("victim.json"));
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), "keep me");
  EXPECT_TRUE(QDir(sessionsDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(SessionFolderTest, TheApiClientRefusesIdsOutsideTheFormBeforeItBuildsARoute) {
  struct Row {
    const char* name;
    QString id;
  };
  // "%2e%2e" contains no dot itself but decodes to ".." in a URL, so a check for literal dots
  // would let it through.
  const std::vector<Row> rows = {
      {"parent", ".."}, {"current", "."}, {"slash", "a/b"}, {"empty", ""}, {"encoded dots", "%2e%2e"},
      {"blank", "a b"}, {"non-ASCII letter", QString::fromUtf8("caf\xC3\xA9")}, {"129 characters", QString(129, 'a')},
  };
  using Call = std::function<std::optional<MacNativeApiError>(runner::MacNativeApiClient&, const QString&)>;
  const auto failureOf = [](const auto& result) -> std::optional<MacNativeApiError> {
    if (const auto* e = std::get_if<MacNativeApiError>(&result)) return *e;
    return std::nullopt;
  };
  // The bad id takes a different place from route to route, as team, folder or file, while the
  // other ids are well formed, so the refusal can only be due to it. Init and url return a variant
  // that failureOf unpacks; the others return the optional error directly.
  const std::vector<std::pair<const char*, Call>> routes = {
      {"init", [&](auto& c, const QString& id) { return failureOf(QCoro::waitFor(c.initializeMultipartUpload(id, "folder_1", "video/mp4", std::nullopt))); }},
      {"url", [&](auto& c, const QString& id) { return failureOf(QCoro::waitFor(c.getPresignedUrl("team_1", "folder_1", id, "upload_1", 1, "video/mp4"))); }},
      {"finalize", [](auto& c, const QString& id) { return QCoro::waitFor(c.finalizeMultipartUpload("team_1", id, "file_1", "upload_1", "a.mp4", "video/mp4")); }},
      {"abort", [](auto& c, const QString& id) { return QCoro::waitFor(c.abortMultipartUpload("team_1", "folder_1", id, "upload_1")); }},
      {"pulse", [](auto& c, const QString& id) { return QCoro::waitFor(c.pulseMultipartUpload(id, id, "victim")); }},
  };
  for (const auto& [route, call] : routes) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(route) + ": " + row.name);
      const std::optional<MacNativeApiError> error = call(client, row.id);
      ASSERT_TRUE(error.has_value());
      // The kind matters: an error from the network or the service would mean the id had already
      // been sent.
      EXPECT_EQ(error->kind(), MacNativeApiError::Kind::invalidId);
    }
  }
  // Checked once after all 5 x 8 = 40 calls: not one may have reached the service.
  EXPECT_TRUE(service().requests().isEmpty()) << QJsonDocument(service().requests()).toJson().toStdString();
}

}  // namespace
