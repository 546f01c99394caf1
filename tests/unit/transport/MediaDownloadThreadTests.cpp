#include "TransportTestKit.h"

#include "features/sharing/MediaDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using app::MediaDownload;
using Outcome = app::MediaDownload::Outcome;
using testsupport::HostileServer;
using namespace std::chrono_literals;

// One answer of `size` bytes with its length, from a thread of its own: it
// keeps sending while the test's thread is busy. Each 4-byte word of the body
// holds its own index, so a piece out of place or twice shows.
class SideThreadServer {
 public:
  static QByteArray bodyOf(qint64 size) {
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; ++at) body[at] = char(quint32(at / 4) >> (8 * (at % 4)));
    return body;
  }

  explicit SideThreadServer(qint64 size) : size_(size), body_(bodyOf(size)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SideThreadServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/recording.mp4").arg(port_)); }

 private:
  void serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    QByteArray request;
    char in[4096];
    while (!request.contains("\r\n\r\n")) {
      const ssize_t n = ::recv(connection, in, sizeof in, 0);
      if (n <= 0) break;
      request.append(in, n);
    }
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(size_) +
                            "\r\nConnection: close\r\n\r\n";
    constexpr qint64 kPiece = 256 * 1024;
    bool ok = ::send(connection, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
    for (qint64 sent = 0; ok && sent < size_;) {
      const ssize_t n =
          ::send(connection, body_.constData() + sent, size_t(std::min<qint64>(kPiece, size_ - sent)), MSG_NOSIGNAL);
      ok = n > 0;
      sent += ok ? n : 0;
    }
    ::close(connection);
  }

  qint64 size_;
  QByteArray body_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::thread thread_;
};

class MediaDownloadThreadTest : public ::testing::Test {
 protected:
  struct Run {
    std::optional<MediaDownload::Result> result;
    std::vector<std::pair<qint64, qint64>> progress;
  };

  static QCoro::Task<> runInto(MediaDownload& download, Run& run) { run.result = co_await download.run(); }

  void watch(MediaDownload& download, Run& run) {
    QObject::connect(&download, &MediaDownload::progress, &download,
                     [&run](qint64 received, qint64 total) { run.progress.emplace_back(received, total); });
  }

  // What lies in the download's folder, the save file's temporary included.
  qint64 bytesOnDisk() const {
    qint64 total = 0;
    for (const QFileInfo& entry : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) total += entry.size();
    return total;
  }

  QString path() const { return dir.filePath(QStringLiteral("recording.mp4")); }

  QTemporaryDir dir;
};

// The UI thread stuck in one long piece of work: the bytes still go from
// the socket to the disk, and the download ends once the UI is back.
TEST_F(MediaDownloadThreadTest, TheBytesReachTheDiskWhileTheUiThreadIsBusy) {
  constexpr qint64 kSize = 48LL * 1024 * 1024;
  SideThreadServer server(kSize);
  auto download = std::make_unique<MediaDownload>(server.url(), path(), kSize);
  Run run;
  watch(*download, run);
  auto task = runInto(*download, run);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !run.progress.empty() || run.result; }, 20000));
  QDeadlineTimer busy(15000);
  while (bytesOnDisk() < kSize && !busy.hasExpired()) QThread::msleep(5);  // no event loop meanwhile
  EXPECT_EQ(bytesOnDisk(), kSize) << "the bytes waited for the UI thread";
  ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 20000));
  EXPECT_EQ(run.result->outcome, Outcome::saved) << run.result->error.toStdString();
  EXPECT_EQ(QFileInfo(path()).size(), kSize);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), std::make_pair(kSize, kSize));
}

// Whatever pieces the bytes travel in (the socket's reads, the writes to
// the file), the saved file is the body byte for byte.
TEST_F(MediaDownloadThreadTest, TheSavedFileIsTheBodyByteForByte) {
  const std::vector<std::pair<const char*, qint64>> sizes = {
      {"one byte", 1},
      {"a write piece but one", MediaDownload::kWriteBytes - 1},
      {"a mebibyte and one", (1 << 20) + 1},
      {"three mebibytes and an odd tail", 3 * (1 << 20) + 12345},
  };
  for (const auto& [name, size] : sizes) {
    SCOPED_TRACE(name);
    SideThreadServer server(size);
    auto download = std::make_unique<MediaDownload>(server.url(), path(), size);
    Run run;
    auto task = runInto(*download, run);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 20000));
    ASSERT_EQ(run.result->outcome, Outcome::saved) << run.result->error.toStdString();
    QFile saved(path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes == SideThreadServer::bodyOf(size)) << "the saved bytes differ from the body";
    saved.close();
    QFile::remove(path());
  }
}

// On a clock that stands still, a whole body at full speed reaches the UI
// as two progress signals: the first bytes and the end. On a trickle, a
// count waits for the frame to pass and then shows the bytes so far.
TEST_F(MediaDownloadThreadTest, ProgressReachesTheUiAtMostOnceAFrame) {
  transporttests::InstalledClock installed;
  {
    constexpr qint64 kPieces = 128;
    const QByteArray piece(64 * 1024, 'v');
    HostileServer server;
    server.serve({HostileServer::head(200, "video/mp4", "Content-Length: " + QByteArray::number(kPieces * piece.size())),
                  {}, [piece](qint64 n) { return n < kPieces ? piece : QByteArray(); }});
    MediaDownload download(QUrl(server.url(QStringLiteral("/recording.mp4"))), path());
    Run run;
    watch(download, run);
    auto task = runInto(download, run);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 30000));
    ASSERT_EQ(run.result->outcome, Outcome::saved) << run.result->error.toStdString();
    ASSERT_EQ(run.progress.size(), 2u);
    EXPECT_GT(run.progress.front().first, 0);
    EXPECT_EQ(run.progress.back(), std::make_pair(kPieces * piece.size(), kPieces * piece.size()));
    QFile::remove(path());
  }
  {
    HostileServer server;
    server.serve({HostileServer::head(200, "video/mp4", "Content-Length: 3000"), QByteArray(1000, 'v')});
    MediaDownload download(QUrl(server.url(QStringLiteral("/recording.mp4"))), path());
    Run run;
    watch(download, run);
    auto task = runInto(download, run);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !run.progress.empty(); }, 10000));
    EXPECT_EQ(run.progress.back(), std::make_pair(qint64(1000), qint64(3000)));
    server.write(QByteArray(1000, 'v'));
    testsupport::waitUntil([&] { return run.progress.size() > 1; }, 300);
    EXPECT_EQ(run.progress.size(), 1u) << "a second count within the frame";
    installed.clock.advance(MediaDownload::kProgressInterval);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.progress.size() > 1; }, 5000));
    EXPECT_EQ(run.progress.back(), std::make_pair(qint64(2000), qint64(3000)));
    server.write(QByteArray(1000, 'v'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 10000));
    EXPECT_EQ(run.result->outcome, Outcome::saved) << run.result->error.toStdString();
    EXPECT_EQ(run.progress.back(), std::make_pair(qint64(3000), qint64(3000)));
  }
}

// Bytes that keep coming, frame after frame: the UI reads the count at
// each frame and is not also sent a note of new bytes each time (one note
// starts the frames, and the transfer's end is the only other message).
TEST_F(MediaDownloadThreadTest, ASteadyStreamIsReadOnceAFrameWithoutANoteEachFrame) {
  transporttests::InstalledClock installed;
  constexpr int kFrames = 12;
  const QByteArray piece(4096, 'v');
  HostileServer server;
  server.serve(
      {HostileServer::head(200, "video/mp4", "Content-Length: " + QByteArray::number((kFrames + 1) * piece.size())),
       piece});
  MediaDownload download(QUrl(server.url(QStringLiteral("/recording.mp4"))), path());
  int messages = 0;
  struct Counter : QObject {
    int* messages;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++*messages;
      return false;
    }
  } counter;
  counter.messages = &messages;
  download.installEventFilter(&counter);
  Run run;
  watch(download, run);
  auto task = runInto(download, run);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !run.progress.empty(); }, 10000));
  const int atStart = messages;
  for (int frame = 1; frame < kFrames; ++frame) {
    server.write(piece);
    const qint64 expected = (frame + 1) * piece.size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bytesOnDisk() == expected || messages > atStart; }, 10000));
    if (messages > atStart) break;
    installed.clock.advance(MediaDownload::kProgressInterval);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.progress.back().first == expected; }, 10000)) << frame;
  }
  EXPECT_EQ(messages, atStart) << "a note of new bytes came with the frames";
  server.write(piece);
  ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 10000));
  EXPECT_EQ(run.result->outcome, Outcome::saved) << run.result->error.toStdString();
  EXPECT_EQ(run.progress.size(), size_t(kFrames + 1));
}

// Cancelled before its start or mid-way, or destroyed mid-way: none leaves
// a file, and the destruction returns while the server still has bytes.
TEST_F(MediaDownloadThreadTest, CancelAndDestructionLeaveNoFile) {
  HostileServer server;
  const QByteArray piece(64 * 1024, 'v');
  server.serve({HostileServer::head(200, "video/mp4", "Content-Length: 1000000000"), {},
                [&server, piece](qint64) { return server.bytesSent() > (64 << 20) ? QByteArray() : piece; }});
  enum class End { cancelFirst, cancelMidway, destroyMidway };
  for (const End end : {End::cancelFirst, End::cancelMidway, End::destroyMidway}) {
    SCOPED_TRACE(int(end));
    auto download = std::make_unique<MediaDownload>(QUrl(server.url(QStringLiteral("/recording.mp4"))), path());
    Run run;
    watch(*download, run);
    if (end == End::cancelFirst) download->cancel();
    auto task = runInto(*download, run);
    if (end != End::cancelFirst) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return !run.progress.empty(); }, 10000));
    }
    if (end == End::destroyMidway) {
      download.reset();
      testsupport::drainEvents();
      continue;
    }
    if (end == End::cancelMidway) download->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.result.has_value(); }, 10000));
    EXPECT_EQ(run.result->outcome, Outcome::cancelled);
  }
  EXPECT_EQ(bytesOnDisk(), 0);
}

}  // namespace
