#include "platform/secure_store/KeychainSecureStore.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Lives on the caller's thread while it waits; the keychain thread hands the
// answer over through it, so the caller resumes on its own thread.
class Relay : public QObject {
  Q_OBJECT
 public:
  // Shared with the keychain thread: a relay that is gone takes no answer.
  struct Link {
    std::mutex mutex;
    Relay* relay = nullptr;
  };

  Relay() : link_(std::make_shared<Link>()) { link_->relay = this; }
  ~Relay() override {
    std::lock_guard lock(link_->mutex);
    link_->relay = nullptr;
  }
  std::shared_ptr<Link> link() const { return link_; }

  // Keychain thread: posts the answer to the relay's thread. Posting under
  // the lock keeps the relay alive until the event is queued; Qt drops the
  // queued event of an object deleted before it runs.
  static void deliver(const std::shared_ptr<Link>& link, const SecureStore::Result& result) {
    std::lock_guard lock(link->mutex);
    Relay* relay = link->relay;
    if (!relay) return;
    QMetaObject::invokeMethod(relay, [relay, result] { emit relay->answered(result); }, Qt::QueuedConnection);
  }

 signals:
  void answered(const platform::SecureStore::Result& result);

 private:
  std::shared_ptr<Link> link_;
};

SecureStore::Result resultOf(QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError: return {};
    case QKeychain::EntryNotFound: return {SecureStore::Status::notFound, {}, job.errorString()};
    default:
      // No backend, no D-Bus session, a locked collection, access denied:
      // all mean the store cannot keep a secret for us now.
      return {SecureStore::Status::unavailable, {}, job.errorString()};
  }
}

std::atomic<bool> g_threadMade{false};

// The keychain thread, started on first use and stopped at exit.
class KeychainThread {
 public:
  KeychainThread() : thread_(new QThread) {
    thread_->setObjectName(QStringLiteral("keychain"));
    context_ = new QObject;
    context_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
    g_threadMade = true;
  }
  ~KeychainThread() { stop(); }
  void stop() {
    if (std::exchange(stopped_, true)) return;
    thread_->quit();
    // A keychain backend stuck in a blocking D-Bus call must not hold the
    // exit: such a thread is left to the ending process.
    if (thread_->wait(QDeadlineTimer(2000))) delete thread_;
  }
  // An object on the keychain thread to queue work on.
  QObject* context() const { return context_; }

  static KeychainThread& instance() {
    static KeychainThread thread;
    return thread;
  }

 private:
  QThread* thread_;
  QObject* context_ = nullptr;
  bool stopped_ = false;
};

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<SecureStore::Result> KeychainSecureStore::run(Operation operation, QString key, QString value) {
  Relay relay;
  // Connected before the job is sent: the answer may come at any moment.
  auto answered = qCoro(&relay, &Relay::answered);
  QMetaObject::invokeMethod(
      KeychainThread::instance().context(),
      [service = service_, operation, key, value, link = relay.link()] {
        QKeychain::Job* job = nullptr;
        switch (operation) {
          case Operation::read: job = new QKeychain::ReadPasswordJob(service); break;
          case Operation::write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(value);
            job = write;
            break;
          }
          case Operation::remove: job = new QKeychain::DeletePasswordJob(service); break;
        }
        // Deleted here, after its answer is read, on the keychain thread.
        job->setAutoDelete(false);
        // QtKeychain's insecure fallback writes a plain settings file; never.
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [link, operation](QKeychain::Job* done) {
          SecureStore::Result result = resultOf(*done);
          if (operation == Operation::read && result.status == Status::ok) {
            result.value = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
          }
          if (operation == Operation::remove && result.status == Status::notFound) result = {};
          Relay::deliver(link, result);
          done->deleteLater();
        });
        job->start();
      },
      Qt::QueuedConnection);
  const platform::SecureStore::Result result = co_await std::move(answered);
  co_return result;
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::read(QString key) {
  return run(Operation::read, std::move(key), {});
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::write(QString key, QString value) {
  return run(Operation::write, std::move(key), std::move(value));
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::remove(QString key) {
  return run(Operation::remove, std::move(key), {});
}

void KeychainSecureStore::stopThread() {
  if (g_threadMade) KeychainThread::instance().stop();
}

void KeychainSecureStore::open() {
  // Not awaited: the read runs on by itself and its answer is not needed.
  [[maybe_unused]] auto opening = run(Operation::read, QStringLiteral("_open"), {});
}

}  // namespace platform

#include "KeychainSecureStore.moc"
