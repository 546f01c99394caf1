#include "services/SecureStorageService.h"

#include "utils/Logger.h"

namespace app {
namespace {

using platform::SecureStore;

SecureStore* g_store = nullptr;

const Logger& logger() {
  static const Logger instance(QStringLiteral("SecureStorageService"));
  return instance;
}

QString quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

}  // namespace

SecureStore& SecureStorageService::store() { return g_store ? *g_store : SecureStore::system(); }

void SecureStorageService::setStore(SecureStore* store) { g_store = store; }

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
  const SecureStore::Result result = co_await store().read(key);
  switch (result.status) {
    case SecureStore::Status::ok: co_return result.value;
    case SecureStore::Status::notFound: co_return std::nullopt;
    case SecureStore::Status::unavailable: break;
  }
  logger().warning(QStringLiteral("⚠️ Keychain read failed for %1: %2").arg(quoted(key), result.error));
  co_return std::nullopt;
}

QCoro::Task<bool> SecureStorageService::write(QString key, QString value) {
  const SecureStore::Result result = co_await store().write(key, value);
  if (result.status == SecureStore::Status::ok) co_return true;
  logger().severe(QStringLiteral("❌ Keychain write failed for %1: %2").arg(quoted(key), result.error));
  co_return false;
}

QCoro::Task<> SecureStorageService::remove(QString key) {
  const SecureStore::Result result = co_await store().remove(key);
  if (result.status == SecureStore::Status::unavailable) {
    logger().warning(QStringLiteral("⚠️ Keychain delete failed for %1: %2").arg(quoted(key), result.error));
  }
}

}  // namespace app
