#pragma once

#include "platform/secure_store/SecureStore.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace app {

// The app's keychain entries in one secret store. Never raises: a failed
// read gives none, a failed write false, a failed delete only logs. There is
// no file fallback: when the keychain is unusable a token lives in memory for
// that run only. The API client that reads through it is given it (or makes
// one of its own); the store outlives it. UI thread only.
class SecureStorageService {
 public:
  explicit SecureStorageService(platform::SecureStore& store);
  SecureStorageService(const SecureStorageService&) = delete;
  SecureStorageService& operator=(const SecureStorageService&) = delete;

  // Start-up probe: writes and deletes a test entry and logs whether the
  // keychain answers. Never fails.
  QCoro::Task<bool> initialize();

  // Starts reading these entries now, in this order, ahead of anything asked
  // later: the store answers one call at a time, so the first screen's read
  // does not queue behind the probe's write and delete. The next read() of a
  // key takes its early answer (once); a write or remove of the key drops it.
  void readAhead(const QStringList& keys);

  QCoro::Task<std::optional<QString>> read(QString key);
  QCoro::Task<bool> write(QString key, QString value);
  QCoro::Task<> remove(QString key);

  // Tests of the whole app: the process's client keeps its entries in `store`
  // from now on (early answers are dropped).
  void useStore(platform::SecureStore& store);

 private:
  platform::SecureStore* store_;
  // Early answers by key, each taken once. Started before any later call, so
  // an answer holds what the entry held before every write made after it.
  std::map<QString, QCoro::Task<platform::SecureStore::Result>> earlyReads_;
};

}  // namespace app
