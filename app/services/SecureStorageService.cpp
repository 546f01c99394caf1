#include "services/SecureStorageService.h"

#include "utils/Logger.h"

#include <map>

namespace app {
namespace {

using platform::SecureStore;

SecureStore* g_store = nullptr;

// Early answers by key, each taken once. Started before any later call, so an
// answer holds what the entry held before every write made after it.
std::map<QString, QCoro::Task<SecureStore::Result>>& earlyReads() {
  static std::map<QString, QCoro::Task<SecureStore::Result>> reads;
  return reads;
}

const Logger& logger() {
  static const Logger instance(QStringLiteral("SecureStorageService"));
  return instance;
}

QString quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

}  // namespace

SecureStore& SecureStorageService::store() { return g_store ? *g_store : SecureStore::system(); }

void SecureStorageService::setStore(SecureStore* store) {
  earlyReads().clear();
  g_store = store;
}

void SecureStorageService::readAhead(const QStringList& keys) {
  for (const QString& key : keys) earlyReads().insert_or_assign(key, store().read(key));
}

QCoro::Task<bool> SecureStorageService::initialize() {
  const QString probeKey = QStringLiteral("_test_key");
  SecureStore::Result result = co_await store().write(probeKey, QStringLiteral("test"));
  if (result.status == SecureStore::Status::ok) result = co_await store().remove(probeKey);
  if (result.status == SecureStore::Status::ok) {
    logger().info(QStringLiteral("🔒 Keychain access verified (Secret Service)"));
    co_return true;
  }
  logger().severe(QStringLiteral("❌ Keychain unavailable, tokens are kept for this run only: ") + result.error);
  co_return false;
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
  auto early = earlyReads().extract(key);
  QCoro::Task<SecureStore::Result> reading = early ? std::move(early.mapped()) : store().read(key);
  const SecureStore::Result result = co_await reading;
  switch (result.status) {
    case SecureStore::Status::ok: co_return result.value;
    case SecureStore::Status::notFound: co_return std::nullopt;
    case SecureStore::Status::unavailable: break;
  }
  logger().warning(QStringLiteral("⚠️ Keychain read failed for %1: %2").arg(quoted(key), result.error));
  co_return std::nullopt;
}

QCoro::Task<bool> SecureStorageService::write(QString key, QString value) {
  earlyReads().erase(key);
  const SecureStore::Result result = co_await store().write(key, value);
  if (result.status == SecureStore::Status::ok) co_return true;
  logger().severe(QStringLiteral("❌ Keychain write failed for %1: %2").arg(quoted(key), result.error));
  co_return false;
}

QCoro::Task<> SecureStorageService::remove(QString key) {
  earlyReads().erase(key);
  const SecureStore::Result result = co_await store().remove(key);
  if (result.status == SecureStore::Status::unavailable) {
    logger().warning(QStringLiteral("⚠️ Keychain delete failed for %1: %2").arg(quoted(key), result.error));
  }
}

}  // namespace app
