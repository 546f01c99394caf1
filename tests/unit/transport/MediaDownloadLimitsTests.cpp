/*
 * Runs media downloads against a scripted local server and checks what is left on the disk
 * afterwards. runInto() awaits the download and stores its result, and the test turns the event
 * loop until that is set. The tests hold one rule from several sides: a file appears or changes at
 * the path only after a whole download. Endless bodies, redirect loops, slow trickles and cut
 * connections must end in failure within a bound of bytes, requests or virtual time.
 */
#include "TransportTestKit.h"

#include "features/sharing/MediaDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using app::MediaDownload;
using Outcome = app::MediaDownload::Outcome;
using testsupport::HostileServer;
using namespace std::chrono_literals;

// Far more than any bound of the download: past this the server stops, and the test fails.
constexpr qint64 kRunaway = 256LL * 1024 * 1024;

class MediaDownloadLimitsTest : public ::testing::Test {
 protected:
  // Unset while run() is still going.
  struct Ended {
    std::optional<MediaDownload::Result> result;
  };

  // Both references are used after the await, so the download and `ended` must outlive the run.
  static QCoro::Task<> runInto(MediaDownload& download, Ended& ended) { ended.result = co_await download.run(); }

  QString path() const { return dir.filePath(QStringLiteral("recording.mp4")); }

  QTemporaryDir dir;
  HostileServer server;
};

TEST_F(MediaDownloadLimitsTest, ABodyStopsAtItsAnnouncedLengthOrTheFilesKnownSize) {
  constexpr qint64 kFile = 2 * 1024 * 1024;
  const QByteArray piece(64 * 1024, 'v');
  struct Row {
    const char* name;
    QByteArray head;
    // A plain function pointer, so the lambdas put here must capture nothing.
    QByteArray (*wrap)(const QByteArray&);
    qint64 knownSize;
    std::optional<qint64> pieces;  // unset: endless
    Outcome outcome;
  };
  // Adds no framing, for bodies bounded by a length or by the close of the connection.
  auto bare = [](const QByteArray& bytes) { return bytes; };
  auto chunk = [](const QByteArray& bytes) { return HostileServer::chunk(bytes); };
  // The first three servers offer more than the known 2 MiB under three framings, and all must
  // fail. The last sends 2097152 bytes as 32 pieces of 64 KiB and is saved.
  const std::vector<Row> rows = {
      {"chunked without end, size known", HostileServer::head(200, "video/mp4", "Transfer-Encoding: chunked"), chunk,
       kFile, std::nullopt, Outcome::failed},
      {"closed-framed without end, size known", HostileServer::head(200, "video/mp4", {}), bare, kFile, std::nullopt,
       Outcome::failed},
      {"a length far past the known size", HostileServer::head(200, "video/mp4", "Content-Length: 10000000000"), bare,
       kFile, std::nullopt, Outcome::failed},
      {"the whole file, by its length", HostileServer::head(200, "video/mp4", "Content-Length: 2097152"), bare, kFile,
       kFile / piece.size(), Outcome::saved},
  };
  for (const Row& row : rows) {
    HostileServer rowServer;
    auto wrap = row.wrap;
    const std::optional<qint64> count = row.pieces;
    // With a count the pieces n = 0..31 are sent and then the body ends. Without one it goes on
    // until kRunaway, which a bounded download does not let it reach.
    rowServer.serve({row.head, {}, [&rowServer, piece, wrap, count](qint64 n) {
                       if (count && n >= *count) return QByteArray();
                       return rowServer.bytesSent() > kRunaway ? QByteArray() : wrap(piece);
                     }, !row.pieces});
    auto* download = new MediaDownload(QUrl(rowServer.url(QStringLiteral("/recording.mp4"))), path(), row.knownSize);
    Ended ended;
    auto task = runInto(*download, ended);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.result.has_value(); }, 60000)) << row.name;
    EXPECT_EQ(ended.result->outcome, row.outcome) << row.name << ": " << ended.result->error.toStdString();
    // The extra 64 MiB covers bytes sent but not yet read. The sum must stay well below kRunaway,
    // or a download without a bound would pass as well.
    EXPECT_LT(rowServer.bytesSent(), MediaDownload::capFor(kFile) + 64 * 1024 * 1024) << row.name;
    EXPECT_EQ(QFile::exists(path()), row.outcome == Outcome::saved) << row.name;
    if (row.outcome == Outcome::saved) EXPECT_EQ(QFileInfo(path()).size(), kFile) << row.name;
    // The rows share one path, so a file left here would spoil the next row's check that nothing
    // was saved.
    QFile::remove(path());
    delete download;
  }
}

// Where the answer sends the download on: a redirect is followed to the
// file, a loop of them and a scheme other than http(s) end it, and an error
// answer is no file.
TEST_F(MediaDownloadLimitsTest, RedirectsAreFollowedBoundedAndErrorAnswersSaveNothing) {
  const QByteArray body(300000, 'w');
  HostileServer target;
  target.serve({HostileServer::head(200, "video/mp4", "Content-Length: 300000"), body});
  struct Row {
    const char* name;
    QByteArray head;
    Outcome outcome;
    // 11 is the first request and ten redirects followed back to the same server. The other rows
    // ask it once: they go elsewhere, or stop there.
    int mostRequests;  // to the first server
  };
  const QByteArray toTarget = "Location: " + target.url(QStringLiteral("/cdn/recording.mp4")).toUtf8();
  const std::vector<Row> rows = {
      {"a redirect to the file", HostileServer::head(302, "text/plain", toTarget + "\r\nContent-Length: 5"),
       Outcome::saved, 1},
      {"a relative redirect to itself", HostileServer::head(301, {}, "Location: /recording.mp4\r\nContent-Length: 0"),
       Outcome::failed, 11},
      {"a redirect to a local file", HostileServer::head(302, {}, "Location: file:///etc/passwd\r\nContent-Length: 0"),
       Outcome::failed, 1},
      {"not found", HostileServer::head(404, "text/plain", "Content-Length: 9"), Outcome::failed, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostileServer first;
    // The redirect's own text must not reach the file.
    const QByteArray text = row.head.startsWith("HTTP/1.1 404") ? "not found" : row.outcome == Outcome::saved ? "moved" : "";
    // The texts match their announced lengths, 5 bytes for "moved" and 9 for "not found", so the
    // answers are complete and their status or Location alone decides the outcome.
    first.serve({row.head, text});
    // -1 stands in place of a known size, so no row here can fail for a mismatch with one.
    auto download = std::make_unique<MediaDownload>(QUrl(first.url(QStringLiteral("/recording.mp4"))), path(), -1);
    Ended ended;
    auto task = runInto(*download, ended);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.result.has_value(); }, 20000));
    EXPECT_EQ(ended.result->outcome, row.outcome) << ended.result->error.toStdString();
    EXPECT_LE(first.requests().size(), row.mostRequests);
    EXPECT_EQ(QFile::exists(path()), row.outcome == Outcome::saved);
    if (row.outcome == Outcome::saved) {
      QFile saved(path());
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      // Compared inside EXPECT_TRUE, so a mismatch does not print 300000 bytes twice.
      EXPECT_TRUE(saved.readAll() == body);
    }
    QFile::remove(path());
  }
}

// A byte arrives every 20 virtual seconds, so the download keeps making progress and a limit on
// silence alone would not end it. The deadline for the whole run has to.
TEST_F(MediaDownloadLimitsTest, AByteEveryTwentySecondsEndsByTheWholeDeadline) {
  transporttests::InstalledClock installed;
  server.serve({HostileServer::head(200, "video/mp4", "Content-Length: 1000"), "v"});
  auto* download = new MediaDownload(QUrl(server.url(QStringLiteral("/recording.mp4"))), path(), 1000);
  Ended ended;
  auto task = runInto(*download, ended);
  ASSERT_TRUE(server.waitForRequests(1));
  std::chrono::seconds passed{0};
  // Runs until the download ends or the clock has passed the shortest deadline, so a download that
  // does not stop can't hang the test.
  while (!ended.result && passed <= MediaDownload::kShortestDeadline) {
    installed.clock.advance(20s);
    passed += 20s;
    server.write("v");
    // The clock is virtual but the socket is not: these 20 ms of real time let the byte arrive and
    // a due timer be handled.
    testsupport::waitUntil([&] { return ended.result.has_value(); }, 20);
  }
  testsupport::waitUntil([&] { return ended.result.has_value(); }, 2000);
  ASSERT_TRUE(ended.result);
  EXPECT_EQ(ended.result->outcome, Outcome::failed);
  // The download must not give up early either: a result before the shortest deadline leaves
  // `passed` below it.
  EXPECT_GE(passed, MediaDownload::kShortestDeadline);
  EXPECT_FALSE(QFile::exists(path()));
  delete download;
}

// A file already in the path (or behind a link there) is replaced by a
// whole download only, keeps its mode, and is left as it was by a cut or an
// error answer; a new file has the mode the user's umask gives. No other
// file stays in the folder either way.
TEST_F(MediaDownloadLimitsTest, AFileInThePathIsReplacedOnlyByAWholeDownload) {
  const QByteArray body(300000, 'n');
  const QByteArray old = "the user's own file";
  // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process, and no file may be created between the two calls.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Row {
    const char* name;
    QByteArray head;
    QByteArray sent;
    bool existing;
    bool throughLink;
    Outcome outcome;
  };
  const QByteArray sized = HostileServer::head(200, "video/mp4", "Content-Length: 300000");
  const std::vector<Row> rows = {
      {"a whole download over a file", sized, body, true, false, Outcome::saved},
      {"a whole download over a link to a file", sized, body, true, true, Outcome::saved},
      {"a whole download to a new file", sized, body, false, false, Outcome::saved},
      {"a download cut off", sized, body.left(1000), true, false, Outcome::failed},
      {"not found", HostileServer::head(404, "text/plain", "Content-Length: 9"), "not found", true, false,
       Outcome::failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("recording.mp4"));
    // `file` is the path given to the download, `real` the place where the bytes lie. They differ
    // only in the link row, where the link in the folder points into "kept".
    const QString real = row.throughLink ? folder.filePath(QStringLiteral("kept/recording.mp4")) : file;
    if (row.throughLink) {
      ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("kept")));
      ASSERT_TRUE(QFile::link(real, file));
    }
    if (row.existing) {
      QFile mine(real);
      ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
      mine.write(old);
      mine.close();
      // 0640 differs from what a new file gets under a common umask (0644 with 022), so a
      // replacement that forgets the old mode shows up.
      ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    }
    HostileServer rowServer;
    // The cut row announces 300000 bytes and sends 1000.
    rowServer.serve({row.head, row.sent, {}, true});
    auto download = std::make_unique<MediaDownload>(QUrl(rowServer.url(QStringLiteral("/recording.mp4"))), file, -1);
    Ended ended;
    auto task = runInto(*download, ended);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.result.has_value(); }, 20000));
    EXPECT_EQ(ended.result->outcome, row.outcome) << ended.result->error.toStdString();
    // The link itself must survive: the file behind it is replaced, not the link.
    EXPECT_EQ(QFileInfo(file).isSymLink(), row.throughLink);
    QFile saved(real);
    const bool saves = row.outcome == Outcome::saved;
    // Opening for reading fails when there is no file, so success is expected when one was saved
    // or was there before.
    ASSERT_EQ(saved.open(QIODevice::ReadOnly), saves || row.existing);
    if (saved.isOpen()) {
      EXPECT_TRUE(saved.readAll() == (saves ? body : old)) << "the file holds what it should not";
      struct stat status {};
      ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &status), 0);
      // A replaced file keeps its 0640. A new one has 0666 less the umask, so 0644 under 022.
      EXPECT_EQ(status.st_mode & 0777, row.existing ? 0640u : (0666u & ~mask));
    }
    QStringList left;
    // "kept" exists only in the link row; for the others its listing is empty. Hidden files are
    // listed too, so a temporary file left behind is counted.
    for (const QString& dir : {folder.path(), folder.filePath(QStringLiteral("kept"))}) {
      left += QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // One file if there should be one, and one more for the link, which is listed as a file: the
    // link row gives 2, the others 1.
    EXPECT_EQ(left.size(), int(saves || row.existing) + int(row.throughLink)) << left.join(u',').toStdString();
  }
}

}  // namespace
