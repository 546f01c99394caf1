#pragma once

#include "platform/secure_store/SecureStore.h"

namespace platform {

// SecureStore on QtKeychain: the Secret Service on Linux. Every entry lives
// under one service name, with the key as the entry's name.
//
// Threads: the calls may come from any thread with an event loop, and each
// resumes its caller on that thread. The keychain jobs themselves all run on
// one keychain thread of the process: the Secret Service answers in several
// D-Bus round trips, each dispatched by the event loop of the thread that
// asked, so on the GUI thread they would wait behind every layout and paint.
// QtKeychain queues all jobs of a process in one queue bound to the thread of
// its first job, so every store shares that one thread, which lives until exit.
class KeychainSecureStore : public SecureStore {
 public:
  static constexpr const char* kServiceName = "io.vantrel.app";

  explicit KeychainSecureStore(QString service);

  QCoro::Task<Result> read(QString key) override;
  QCoro::Task<Result> write(QString key, QString value) override;
  QCoro::Task<Result> remove(QString key) override;
  // Loads the Secret Service client, connects to the bus and opens the
  // session on the keychain thread, by reading an entry that is never written.
  void open() override;
  // Ends the keychain thread as the exit would (a blocking call under way
  // gets up to 2 s), for an end of the process that runs no static
  // destructor. A job asked for later is never answered.
  static void stopThread();

 private:
  enum class Operation { read, write, remove };
  QCoro::Task<Result> run(Operation operation, QString key, QString value);

  QString service_;
};

}  // namespace platform
