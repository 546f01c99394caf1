#pragma once

#include "platform/secure_store/SecureStore.h"
#include "services/SecureStorageService.h"

#include <QMap>

namespace sessiontest {

// An in-memory keychain, with the app's keychain client over it for the API
// clients a test builds. With `available` false every call answers
// unavailable, like a locked or missing Secret Service.
class MemorySecureStore : public platform::SecureStore {
 public:
  MemorySecureStore();
  ~MemorySecureStore() override;

  QCoro::Task<Result> read(QString key) override;
  QCoro::Task<Result> write(QString key, QString value) override;
  QCoro::Task<Result> remove(QString key) override;

  app::SecureStorageService& service() { return service_; }

  QMap<QString, QString> entries;
  bool available = true;

 private:
  app::SecureStorageService service_;
};

}  // namespace sessiontest
