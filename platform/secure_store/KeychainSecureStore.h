#pragma once

#include "platform/secure_store/SecureStore.h"

namespace QKeychain {
class Job;
}

namespace platform {

// SecureStore on QtKeychain: the Secret Service on Linux. Every entry lives
// under one service name, with the key as the entry's name.
class KeychainSecureStore : public SecureStore {
 public:
  static constexpr const char* kServiceName = "io.vantrel.app";

  explicit KeychainSecureStore(QString service);

  QCoro::Task<Result> read(QString key) override;
  QCoro::Task<Result> write(QString key, QString value) override;
  QCoro::Task<Result> remove(QString key) override;

 private:
  static QCoro::Task<Result> run(QKeychain::Job* job);

  QString service_;
};

}  // namespace platform
