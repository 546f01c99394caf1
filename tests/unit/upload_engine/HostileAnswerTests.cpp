// The runner's own service calls and part uploads against a hostile loopback
// server: endless bodies and heads, trickles. Each exchange ends as failed
// by its cap (a head's where its bytes arrive) or its whole deadline, within
// bounded memory; the deadlines run on virtual time.
#include "HostileServer.h"
#include "InstantSecureStore.h"
#include "PartBytes.h"
#include "ResidentMemory.h"
#include "TestWait.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include "timing/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using runner::MacMultipartInitResponse;
using runner::MacNativeApiError;
using runner::MacNativeApiResult;
using namespace uploadtest;
using testsupport::residentBytes;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Far above what a capped exchange holds (its cap and a socket buffer), far
// below what an uncapped one reaches (gigabytes within seconds).
constexpr qint64 kMemoryBound = 64 * kMiB;

// One line is 7 + 1014 + 2 = 1023 bytes, so no single line is long. Only the sum passes 64 KiB:
// after a 17-byte status line, 64 of them make 65489 bytes and the 65th goes over 65536.
const QByteArray kHeaderLine = "X-Pad: " + QByteArray(1014, 'p') + "\r\n";

// How a row is driven: by the bytes alone, or with virtual time moving on.
enum class EndsBy { bytes, deadline };

struct Measured {
  qint64 peakGrowth = 0;
  qint64 realMs = 0;
  qint64 virtualMs = 0;
  bool bounded = true;  // false: stopped at the memory bound or after 30 s of real time
};

// Runs the event loop until `done`; with EndsBy::deadline the clock moves on
// a second per turn once the exchange has run a while. Gives up past the
// memory bound, so an uncapped exchange cannot take the machine down.
Measured drive(timing::VirtualClock& clock, EndsBy endsBy, const std::function<bool()>& done) {
  Measured m;
  // Growth is counted from here, so memory kept from earlier rows does not count against this one.
  // The server runs in the same process, so its send queue of about 1 MiB is part of the figure.
  const qint64 base = residentBytes();
  const QDateTime virtualStart = clock.now();
  QElapsedTimer real;
  real.start();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    m.peakGrowth = std::max(m.peakGrowth, residentBytes() - base);
    // Real time, not the virtual clock, limits the loop, so a row that never ends still stops
    // here. This break is the one way out with `done` still false, which is why callers check
    // `bounded` before they read a result.
    if (m.peakGrowth > kMemoryBound || real.elapsed() > 30000) {
      m.bounded = false;
      break;
    }
    // The first 300 ms of real time let the request reach the server and the trickle begin. Then
    // each turn adds a second: a 60 s deadline takes about 60 turns, one of 600 s about 600. Rows
    // that end by bytes never get here, so a deadline cannot stand in for a cap that failed to
    // act.
    if (endsBy == EndsBy::deadline && real.elapsed() > 300) clock.advance(1s);
    QThread::msleep(1);
  }
  m.realMs = real.elapsed();
  m.virtualMs = virtualStart.msecsTo(clock.now());
  return m;
}

void report(const char* table, const char* row, const Measured& m, const QString& outcome) {
  std::printf("[hostile] %s | %s | peak +%.1f MiB | %lld ms real | %lld ms virtual | %s\n", table, row,
              double(m.peakGrowth) / kMiB, static_cast<long long>(m.realMs), static_cast<long long>(m.virtualMs),
              outcome.toUtf8().constData());
}

// Installs a fresh virtual clock for each test. The locals of a test body are destroyed before
// TearDown, so clients and managers still find the clock while they shut down, and the global
// pointer is cleared before the clock itself goes.
class VirtualTime : public ::testing::Test {
 protected:
  timing::VirtualClock clock;
  void SetUp() override { timing::Clock::setCurrent(&clock); }
  void TearDown() override { timing::Clock::setCurrent(nullptr); }
};

// The coroutine keeps references, so client, `out` and `done` must outlive it. `done` is set last:
// the test thread reads `out` only after it has seen the flag, and the atomic store makes the
// finished result visible there.
QCoro::Task<> initInto(runner::MacNativeApiClient& client,
                       std::optional<MacNativeApiResult<MacMultipartInitResponse>>& out, std::atomic<bool>& done) {
  out = co_await client.initializeMultipartUpload("team_1", "folder_1", "video/mp4", std::nullopt);
  done = true;
}

// Where the runner's service calls run: a worker thread with an event loop of its own.
class Worker {
 public:
  Worker() {
    thread_.start();
    context_.moveToThread(&thread_);
  }
  ~Worker() {
    // The tasks belong to the worker thread, so they are cleared there. The blocking call needs a
    // running event loop and therefore comes before quit(); after wait() nothing runs on the
    // thread any more.
    QMetaObject::invokeMethod(&context_, [this] { tasks_.clear(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  // Returns at once; `start` is called later on the worker thread, so whatever it captures by
  // reference has to live until the Worker is gone. The returned task is kept in `tasks_` while
  // the call is under way.
  void run(std::function<QCoro::Task<>()> start) {
    QMetaObject::invokeMethod(&context_, [this, start] { tasks_.push_back(start()); });
  }

 private:
  QThread thread_;
  QObject context_;
  std::vector<QCoro::Task<>> tasks_;  // on thread_
};

struct RestRow {
  const char* name;
  HostileAnswer answer;
  EndsBy endsBy;
  const char* outcome;  // "ok" or the start of the error's description ("a|b": either)
};

using HostileRestAnswers = VirtualTime;

TEST_F(HostileRestAnswers, EachEndsByItsCapOrItsWholeDeadlineWithinBoundedMemory) {
  // A valid answer of exactly the permitted size, which shows that the cap itself still passes.
  // The text around the padding takes 57 + 2 bytes, so a cap of 4194304 leaves 4194245 for the
  // padding.
  const QByteArray atCap = [] {
    const QByteArray start = R"({"data":{"fileId":"file_1","uploadId":"upload_1"},"pad":")";
    const QByteArray end = "\"}";
    return start + QByteArray(runner::MacNativeApiClient::kMaxAnswerBytes - start.size() - end.size(), 'p') + end;
  }();
  // Each row breaks one limit. The chunk size 400 is hexadecimal, 1024 bytes. The two-gigabyte row
  // carries status 500, so error answers are held to the cap as well. The trickles send a byte
  // every 20 ms, at most about 1500 in the 30 s that drive() allows, and the announced 1000000
  // bytes stay below the cap, so neither can end by size.
  const std::vector<RestRow> rows = {
      {"a_body_at_the_cap", HostileServer::json(atCap), EndsBy::bytes, "ok"},
      {"an_endless_body_up_to_the_close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", QByteArray(64 * 1024, 'b')},
       EndsBy::bytes, "Decoding error: Answer above 4194304 bytes"},
      {"endless_chunks", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "400\r\n" + QByteArray(1024, 'c') + "\r\n"},
       EndsBy::bytes, "Decoding error: Answer above 4194304 bytes"},
      {"a_length_of_two_gigabytes", {"HTTP/1.1 500 X\r\nContent-Length: 2147483648\r\n\r\n", QByteArray(64 * 1024, 'b')},
       EndsBy::bytes, "Decoding error: Answer above 4194304 bytes"},
      {"endless_header_lines", {"HTTP/1.1 200 OK\r\n", kHeaderLine}, EndsBy::bytes,
       "Network error: Answer head above 64 KiB"},
      {"one_endless_header_line", {"HTTP/1.1 200 OK\r\nX-Pad: ", QByteArray(64 * 1024, 'p')}, EndsBy::bytes,
       "Network error: Answer head above 64 KiB"},
      // Within every limit of a head, for ever: only the deadline ends it.
      {"a_trickle_of_head", {"HTTP/1.1 200 OK\r\nX-Slow: ", "a", 20ms}, EndsBy::deadline,
       "Network error: Not answered within 60 s"},
      {"a_trickle_of_body", {"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "{", 20ms}, EndsBy::deadline,
       "Network error: Not answered within 60 s"},
  };
  for (const RestRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The script runs on the server's thread and ignores method and path, so whichever request
    // comes first meets the row's answer.
    HostileServer server([&](const QByteArray&, const QByteArray&) { return row.answer; });
    runner::RunnerSettings settings;
    testsupport::InstantSecureStore keychain;
    runner::MacNativeApiClient client(settings, keychain);
    client.configure(server.url("/v2"), "t");
    std::optional<MacNativeApiResult<MacMultipartInitResponse>> result;
    std::atomic<bool> done = false;
    // Declared after client, result and flag, so it is destroyed first: the thread has stopped
    // before the variables that the coroutine writes to disappear, also when an assertion leaves
    // the test early.
    Worker worker;
    worker.run([&] { return initInto(client, result, done); });
    const Measured m = drive(clock, row.endsBy, [&] { return done.load(); });
    // Has to end the test on failure, since `result` may still be empty and is dereferenced next.
    ASSERT_TRUE(m.bounded) << "no end within bounded memory and time: +" << m.peakGrowth / kMiB << " MiB after "
                           << m.realMs << " ms";
    const auto* error = std::get_if<MacNativeApiError>(&*result);
    const QString outcome = error ? error->description() : QStringLiteral("ok");
    report("REST", row.name, m, outcome);
    const QStringList expected = QString::fromUtf8(row.outcome).split(QLatin1Char('|'));
    EXPECT_TRUE(std::any_of(expected.cbegin(), expected.cend(), [&](const QString& e) { return outcome.startsWith(e); }))
        << outcome.toStdString();
    EXPECT_LT(m.peakGrowth, kMemoryBound);
    // The request must already be off the client's count when its caller gets the result, also
    // after a cap or a deadline cut it short.
    EXPECT_EQ(client.runningRequests(), 0);
  }
}

struct PartRow {
  const char* name;
  HostileAnswer answer;
  EndsBy endsBy;
  const char* outcome;  // "uploaded" or part of the failed part's last error
};

using HostilePartAnswers = VirtualTime;

TEST_F(HostilePartAnswers, APartIsInOnlyWithAWholeAnswerThatCarriesItsETag) {
  // Left without the blank line that ends a head, so each row can add its own headers, or go on
  // adding them for ever.
  const QByteArray ok = "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n";
  // An ETag alone does not make a part uploaded: the endless and trickling rows send a good one
  // first and must still fail. An ETag of two bare quotes counts as none. The 60000 announced
  // bytes stay under the limit of 65536, which leaves that row to the deadline.
  const std::vector<PartRow> rows = {
      {"a_plain_answer_with_an_etag", {ok + "Content-Length: 0\r\nConnection: close\r\n\r\n"}, EndsBy::bytes, "uploaded"},
      {"a_200_without_an_etag", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}, EndsBy::bytes,
       "The part's answer 200 has no ETag"},
      {"a_204_with_an_empty_etag", {"HTTP/1.1 204 No Content\r\nETag: \"\"\r\nConnection: close\r\n\r\n"}, EndsBy::bytes,
       "The part's answer 204 has no ETag"},
      {"an_endless_body_after_the_etag", {ok + "Connection: close\r\n\r\n", QByteArray(64 * 1024, 'b')}, EndsBy::bytes,
       "The part's answer passed 65536 bytes"},
      {"endless_header_lines", {ok, kHeaderLine}, EndsBy::bytes, "The part's answer was refused: Answer head above 64 KiB"},
      {"one_endless_header_line", {ok + "X-Pad: ", QByteArray(64 * 1024, 'p')}, EndsBy::bytes,
       "The part's answer was refused: Answer head above 64 KiB"},
      {"a_trickle_of_head", {ok + "X-Slow: ", "a", 20ms}, EndsBy::deadline, "The part upload took longer than 600 s"},
      {"a_trickle_of_body", {ok + "Content-Length: 60000\r\n\r\n", "b", 20ms}, EndsBy::deadline,
       "The part upload took longer than 600 s"},
  };
  for (const PartRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The script needs the server's own URL, so the pointer exists first and is captured by
    // reference. It is read only when a request arrives, long after the assignment.
    std::unique_ptr<HostileServer> server;
    server = std::make_unique<HostileServer>([&](const QByteArray&, const QByteArray& path) {
      // Only the part upload meets the hostile answer. The session start and the presigned URL get
      // proper answers, and that URL leads back to this server under /part/1.
      if (path.startsWith("/v2/files/upload/multipart/init/")) {
        return HostileServer::json(R"({"data":{"fileId":"file_1","uploadId":"upload_1"}})");
      }
      if (path.startsWith("/v2/files/upload/multipart/url/")) {
        return HostileServer::json(R"({"data":{"uploadUrl":")" + server->url("/part/1").toUtf8() + R"("}})");
      }
      if (path.startsWith("/part/")) return row.answer;
      return HostileServer::json(R"({"data":{}})");
    });
    // Declared before settings, storage and manager, so the folder is removed only after they are
    // destroyed.
    QTemporaryDir dir;
    runner::RunnerSettings settings(dir.filePath("settings.json"));
    testsupport::InstantSecureStore keychain;
    runner::MacNativeApiClient client(settings, keychain);
    client.configure(server->url("/v2"), "t");
    runner::UploadNotificationCenter notifications;
    runner::MacNativeUploadSessionStorage storage(dir.path());
    runner::MacNativeBackgroundUploadManager manager(client, storage, notifications, dir.filePath("temp_chunks"));

    std::optional<runner::MacNativeBackgroundUploadManager::StartResult> started;
    manager.startSession({"team_1", "folder_1", "Meeting.mp4", "video/mp4", runner::MacUploadSourceType::screen},
                         [&](const auto& r) { started = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.has_value(); }, 10000));
    ASSERT_TRUE(std::holds_alternative<runner::MacNativeUploadSession>(*started));
    const QString id = std::get<runner::MacNativeUploadSession>(*started).id;
    manager.uploadChunk(partBytes(1, kMiB), 1, id, [](const auto&) {});

    std::optional<runner::MacNativeUploadSession> session;
    // Each poll stores a fresh copy of the session. When drive() ends within bounds, that copy has
    // an uploaded or a failed part, so the code below can take first() from `failedParts` if
    // nothing was uploaded.
    const auto ended = [&] {
      session = manager.getSession(id);
      return session && (!session->uploadedParts.isEmpty() || !session->failedParts.isEmpty());
    };
    const Measured m = drive(clock, row.endsBy, ended);
    ASSERT_TRUE(m.bounded) << "no end within bounded memory and time: +" << m.peakGrowth / kMiB << " MiB after "
                           << m.realMs << " ms";
    const QString outcome = !session->uploadedParts.isEmpty() ? QStringLiteral("uploaded")
                                                              : session->failedParts.first().lastError;
    report("part PUT", row.name, m, outcome);
    EXPECT_TRUE(outcome.startsWith(QString::fromUtf8(row.outcome))) << outcome.toStdString();
    EXPECT_LT(m.peakGrowth, kMemoryBound);
  }
}

}  // namespace
