/*
 * Serves the secure-store calls from a public map that a test can fill, inspect or switch off,
 * each call checking `available` before it touches the map.
 */
#include "MemorySecureStore.h"

#include "services/SecureStorageService.h"

namespace sessiontest {

using Result = platform::SecureStore::Result;
using Status = platform::SecureStore::Status;

// `service_` is declared last, so the map and the flag exist before it receives this store.
MemorySecureStore::MemorySecureStore() : service_(*this) {}

MemorySecureStore::~MemorySecureStore() = default;

QCoro::Task<Result> MemorySecureStore::read(QString key) {
  if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no secret service")};
  if (!entries.contains(key)) co_return Result{Status::notFound, {}, QStringLiteral("not found")};
  co_return Result{Status::ok, entries.value(key), {}};
}

QCoro::Task<Result> MemorySecureStore::write(QString key, QString value) {
  if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no secret service")};
  entries.insert(key, value);
  co_return Result{};
}

QCoro::Task<Result> MemorySecureStore::remove(QString key) {
  if (!available) co_return Result{Status::unavailable, {}, QStringLiteral("no secret service")};
  // Removing an absent key gives the same result as removing a present one.
  entries.remove(key);
  co_return Result{};
}

}  // namespace sessiontest
