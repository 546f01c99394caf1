#pragma once

#include "platform/secure_store/SecureStore.h"

#include <QMap>

namespace sessiontest {

// An in-memory keychain, installed into SecureStorageService while it lives.
// With `available` false every call answers unavailable, like a locked or
// missing Secret Service.
class MemorySecureStore : public platform::SecureStore {
 public:
  MemorySecureStore();
  ~MemorySecureStore() override;

  QCoro::Task<Result> read(QString key) override;
  QCoro::Task<Result> write(QString key, QString value) override;
  QCoro::Task<Result> remove(QString key) override;

  QMap<QString, QString> entries;
  bool available = true;
};

}  // namespace sessiontest
