/*
 * Reads, writes and deletes secrets through a replaceable store, logging its failures and
 * answering with plain values. readAhead() parks read tasks in earlyReads_; the next read() of
 * that key takes its task out and awaits it, while write() and remove() drop it so that no value
 * from before the change is served. The store is not owned and must outlive its use here.
 */
#include "services/SecureStorageService.h"

#include "utils/Logger.h"

namespace app {
namespace {

using platform::SecureStore;

const Logger& logger() {
  static const Logger instance(QStringLiteral("SecureStorageService"));
  return instance;
}

QString quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

}  // namespace

SecureStorageService::SecureStorageService(SecureStore& store) : store_(&store) {}

void SecureStorageService::useStore(SecureStore& store) {
  // Parked reads came from the former store and must not answer for the new one.
  earlyReads_.clear();
  store_ = &store;
}

void SecureStorageService::readAhead(const QStringList& keys) {
  for (const QString& key : keys) earlyReads_.insert_or_assign(key, store_->read(key));
}

QCoro::Task<bool> SecureStorageService::initialize() {
  const QString probeKey = QStringLiteral("_test_key");
  // Keeps the probe on one store, even if useStore() switches during a wait.
  SecureStore& store = *store_;
  auto writing = store.write(probeKey, QStringLiteral("test"));
  SecureStore::Result result = co_await writing;
  // The probe passes only if both the write and the removal succeed.
  if (result.status == SecureStore::Status::ok) {
    auto removing = store.remove(probeKey);
    result = co_await removing;
  }
  if (result.status == SecureStore::Status::ok) {
    logger().info(QStringLiteral("🔒 Keychain access verified (Secret Service)"));
    co_return true;
  }
  logger().severe(QStringLiteral("❌ Keychain unavailable, tokens are kept for this run only: ") + result.error);
  co_return false;
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
  // Taken out of the map, so an early result serves one read and later ones ask the store again.
  auto early = earlyReads_.extract(key);
  QCoro::Task<SecureStore::Result> reading = early ? std::move(early.mapped()) : store_->read(key);
  const SecureStore::Result result = co_await reading;
  switch (result.status) {
    case SecureStore::Status::ok: co_return result.value;
    // A missing key is an ordinary answer and is not logged, though the caller gets none for a
    // failure too.
    case SecureStore::Status::notFound: co_return std::nullopt;
    case SecureStore::Status::unavailable: break;
  }
  logger().warning(QStringLiteral("⚠️ Keychain read failed for %1: %2").arg(quoted(key), result.error));
  co_return std::nullopt;
}

QCoro::Task<bool> SecureStorageService::write(QString key, QString value) {
  earlyReads_.erase(key);
  auto writing = store_->write(key, value);
  const SecureStore::Result result = co_await writing;
  if (result.status == SecureStore::Status::ok) co_return true;
  logger().severe(QStringLiteral("❌ Keychain write failed for %1: %2").arg(quoted(key), result.error));
  co_return false;
}

QCoro::Task<> SecureStorageService::remove(QString key) {
  earlyReads_.erase(key);
  auto removing = store_->remove(key);
  const SecureStore::Result result = co_await removing;
  // Removing a key that does not exist is not reported as a failure.
  if (result.status == SecureStore::Status::unavailable) {
    logger().warning(QStringLiteral("⚠️ Keychain delete failed for %1: %2").arg(quoted(key), result.error));
  }
}

}  // namespace app
