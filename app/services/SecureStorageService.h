#pragma once

#include "platform/secure_store/SecureStore.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The app's keychain entries. Never raises: a failed read gives none, a
// failed write false, a failed delete only logs. There is no file fallback:
// when the keychain is unusable a token lives in memory for that run only.
class SecureStorageService {
 public:
  // Start-up probe: writes and deletes a test entry and logs whether the
  // keychain answers. Never fails.
  static QCoro::Task<bool> initialize();

  // Starts reading these entries now, in this order, ahead of anything asked
  // later: the store answers one call at a time, so the first screen's read
  // does not queue behind the probe's write and delete. The next read() of a
  // key takes its early answer (once); a write or remove of the key drops it.
  // UI thread only.
  static void readAhead(const QStringList& keys);

  static QCoro::Task<std::optional<QString>> read(QString key);
  static QCoro::Task<bool> write(QString key, QString value);
  static QCoro::Task<> remove(QString key);

  // Tests put a store of their own in; nullptr goes back to the system keychain.
  static void setStore(platform::SecureStore* store);

 private:
  static platform::SecureStore& store();
};

}  // namespace app
