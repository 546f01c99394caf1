#pragma once

#include "platform/secure_store/SecureStore.h"

#include <QMap>
#include <QString>

namespace testsupport {

// A keychain in memory that answers at once (for targets that link platform).
struct InstantSecureStore : platform::SecureStore {
  QMap<QString, QString> entries;
  QCoro::Task<Result> read(QString key) override {
    if (!entries.contains(key)) co_return Result{Status::notFound, {}, {}};
    co_return Result{Status::ok, entries.value(key), {}};
  }
  QCoro::Task<Result> write(QString key, QString value) override {
    entries.insert(key, value);
    co_return Result{};
  }
  QCoro::Task<Result> remove(QString key) override {
    entries.remove(key);
    co_return Result{};
  }
};

}  // namespace testsupport
