#pragma once

#include <QCoroTask>
#include <QString>

namespace platform {

// Text values kept by key in the system's secret store. Never falls back to
// a plain file: when the store is unusable every call answers `unavailable`.
class SecureStore {
 public:
  enum class Status { ok, notFound, unavailable };
  struct Result {
    Status status = Status::ok;
    QString value;  // read: the stored text
    QString error;  // why, when not ok
  };

  virtual ~SecureStore() = default;
  virtual QCoro::Task<Result> read(QString key) = 0;
  virtual QCoro::Task<Result> write(QString key, QString value) = 0;
  // A key that holds nothing is ok to remove.
  virtual QCoro::Task<Result> remove(QString key) = 0;
  // Sets up the connection to the store now and returns at once: the first
  // call of a process pays for it, many times a read's cost.
  virtual void open() {}

  // The desktop's secret store (the Secret Service over D-Bus).
  static SecureStore& system();
};

}  // namespace platform
