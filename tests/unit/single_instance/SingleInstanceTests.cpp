/*
 * Launches are played against one another on a socket in a temporary directory. The first acquire
 * becomes the primary and keeps the returned object; later ones run on worker threads, hand over
 * links or a bare activation, and report their role through a pointer. The primary lives on the
 * main thread, so it hears a launch while that thread processes events, and Heard turns its
 * signals into data to compare. The last test covers picking links out of a command line.
 */
#include "TestWait.h"

#include "engine/LinkDispatcher.h"
#include "platform/single_instance/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using platform::SingleInstance;

namespace {

// The connected lambdas capture this, so a Heard must keep its address while the instance can
// still emit.
struct Heard {
  QStringList links;
  int activations = 0;
  void listenTo(SingleInstance& instance) {
    QObject::connect(&instance, &SingleInstance::linkReceived, [this](const QString& l) { links.append(l); });
    QObject::connect(&instance, &SingleInstance::activationRequested, [this] { ++activations; });
  }
};

TEST(SingleInstance, ALaterLaunchHandsItsLinksToTheRunningOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath("vantrel.sock");
  SingleInstance::Role role;
  auto primary = SingleInstance::acquire(path, {}, &role);
  ASSERT_EQ(role, SingleInstance::Role::Primary);
  ASSERT_TRUE(primary);
  Heard heard;
  heard.listenTo(*primary);

  // The forwarding side blocks, as a starting process does; run it off the main thread.
  SingleInstance::Role secondRole = SingleInstance::Role::Failed;
  std::unique_ptr<QThread> second(QThread::create([&] {
    // A launch that forwards gets no object back, so the role is what tells it from a launch that
    // failed.
    auto none = SingleInstance::acquire(
        path, {"vantrel://callback?token=abc", "vantrel://shared/v1?x=1\ny"}, &secondRole);
    EXPECT_FALSE(none);
  }));
  second->start();
  // The links are awaited before the join: second->wait() blocks the main thread, and the primary
  // needs that thread to read them.
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.links.size() == 2; }));
  second->wait();
  EXPECT_EQ(secondRole, SingleInstance::Role::Forwarded);
  // A newline inside a link cannot split it into two.
  EXPECT_EQ(heard.links, (QStringList{"vantrel://callback?token=abc", "vantrel://shared/v1?x=1 y"}));

  // An empty link list still reaches the primary, as one activation. The role pointer may be null.
  std::unique_ptr<QThread> third(QThread::create([&] { SingleInstance::acquire(path, {}, nullptr); }));
  third->start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.activations == 1; }));
  third->wait();
}

TEST(SingleInstance, TakesOverASocketLeftByACrashedInstance) {
  QTemporaryDir dir;
  const QString path = dir.filePath("vantrel.sock");
  // An ordinary empty file stands in for the leftover socket: the path exists, but nothing listens
  // behind it, so a connection is refused.
  QFile stale(path);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance::Role role;
  auto primary = SingleInstance::acquire(path, {}, &role);
  EXPECT_EQ(role, SingleInstance::Role::Primary);
  EXPECT_TRUE(primary);
}

// A running instance too busy to accept (its socket's queue full, its event
// loop stalled) is alive all the same: a later launch waits for it, then
// gives up without starting a second instance or taking its socket.
TEST(SingleInstance, ALaunchAgainstABusyInstanceNeverStartsASecondOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath("vantrel.sock");
  auto primary = SingleInstance::acquire(path, {}, nullptr);
  ASSERT_TRUE(primary);
  Heard heard;
  heard.listenTo(*primary);
  // Connections the stalled instance never accepts, until the queue is full.
  std::vector<int> waiting;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  // Strictly less, so that one zero byte from the cleared address remains to end the path.
  ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  // A non-blocking connect fails with EAGAIN once the queue is full, where a blocking one would
  // hang the test. The descriptor that failed is in the list too and is closed with the rest.
  for (int i = 0; i < 4096; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
  }
  ASSERT_EQ(errno, EAGAIN) << "the queue never filled";

  // Starts as Primary so that a role left unwritten cannot pass for Busy.
  SingleInstance::Role role = SingleInstance::Role::Primary;
  std::unique_ptr<QThread> second(QThread::create([&] {
    EXPECT_FALSE(SingleInstance::acquire(path, {"vantrel://app/v/x"}, &role, std::chrono::milliseconds(1500)));
  }));
  second->start();
  // Joining at once, with no events processed in between, is what keeps the primary stalled for
  // the whole 1500 ms.
  second->wait();
  EXPECT_EQ(role, SingleInstance::Role::Busy);
  EXPECT_TRUE(QFileInfo::exists(path));

  // Once the instance works through its queue, a launch reaches it.
  for (int fd : waiting) ::close(fd);
  // Lets the primary work off the closed connections. They sent nothing and must not count as
  // activations, or the exact count of 1 below would not hold.
  testsupport::drainEvents();
  std::unique_ptr<QThread> third(QThread::create([&] {
    SingleInstance::acquire(path, {}, &role, std::chrono::milliseconds(10000));
  }));
  third->start();
  // Longer than the 10000 ms given to acquire, so the launch's own limit runs out first.
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.activations == 1; }, 15000));
  third->wait();
  EXPECT_EQ(role, SingleInstance::Role::Forwarded);
}

TEST(SingleInstance, DropsALineLongerThanAnyLink) {
  QTemporaryDir dir;
  const QString path = dir.filePath("vantrel.sock");
  auto primary = SingleInstance::acquire(path, {}, nullptr);
  ASSERT_TRUE(primary);
  Heard heard;
  heard.listenTo(*primary);
  QLocalSocket socket;
  socket.connectToServer(path);
  ASSERT_TRUE(socket.waitForConnected(1000));
  // No newline is sent: the primary has to give up on size alone, without waiting for the line to
  // end. It shows this by closing the connection.
  socket.write(QByteArray(SingleInstance::kMaxLinkBytes * 4, 'a'));
  socket.flush();
  ASSERT_TRUE(testsupport::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_TRUE(heard.links.isEmpty());
}

TEST(LinkDispatcher, FindsLinksAmongTheArguments) {
  struct Case {
    const char* name;
    QStringList arguments;
    QStringList links;
  };
  const std::vector<Case> cases = {
      {"program only", {"Vantrel"}, {}},
      {"the program's own path is never a link", {"vantrel://x"}, {}},
      {"one link", {"Vantrel", "vantrel://callback?token=t"}, {"vantrel://callback?token=t"}},
      {"options are not links", {"Vantrel", "--verbose", "-platform", "xcb"}, {}},
      {"a file path is not a link", {"Vantrel", "/home/u/a.mp4"}, {}},
      {"several, in order", {"Vantrel", "https://a/b", "vantrel://c"}, {"https://a/b", "vantrel://c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::LinkDispatcher::linksIn(c.arguments), c.links) << c.name;
}

}  // namespace
