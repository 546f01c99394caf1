#include "platform/secure_store/KeychainSecureStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace platform {
namespace {

struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, LaterDeleter> makeJob(const QString& service, const QString& key) {
  std::unique_ptr<JobType, LaterDeleter> job(new JobType(service));
  // Owned here: a job that deletes itself could vanish before its queued
  // finished signal reaches the waiting coroutine.
  job->setAutoDelete(false);
  // QtKeychain's insecure fallback writes a plain settings file; never.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<SecureStore::Result> KeychainSecureStore::run(QKeychain::Job* job) {
  // Connected before start(): a job may finish inside start().
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
  switch (job->error()) {
    case QKeychain::NoError: co_return Result{};
    case QKeychain::EntryNotFound: co_return Result{Status::notFound, {}, job->errorString()};
    default:
      // No backend, no D-Bus session, a locked collection, access denied:
      // all mean the store cannot keep a secret for us now.
      co_return Result{Status::unavailable, {}, job->errorString()};
  }
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  Result result = co_await run(job.get());
  if (result.status == Status::ok) result.value = job->textData();
  co_return result;
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setTextData(value);
  co_return co_await run(job.get());
}

QCoro::Task<SecureStore::Result> KeychainSecureStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  Result result = co_await run(job.get());
  if (result.status == Status::notFound) result = Result{};
  co_return result;
}

}  // namespace platform
