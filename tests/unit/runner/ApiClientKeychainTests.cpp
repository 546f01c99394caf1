#include "TestWait.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"

#include "platform/secure_store/SecureStore.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <coroutine>

#include <gtest/gtest.h>

namespace {

// Resumes the awaiting coroutine on the next turn of the event loop.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

// A keychain that cannot keep anything, answering on a later turn of the
// event loop like the Secret Service does, each time with a text of its own.
struct RefusingSecureStore : platform::SecureStore {
  int calls = 0;
  QCoro::Task<Result> answerLater() {
    ++calls;
    co_await NextTurn{};
    co_return Result{Status::unavailable, {}, QStringLiteral("no keyring %1").arg(calls)};
  }
  QCoro::Task<Result> read(QString) override { return answerLater(); }
  QCoro::Task<Result> write(QString, QString) override { return answerLater(); }
  QCoro::Task<Result> remove(QString) override { return answerLater(); }
};

// With no keyring (no D-Bus session) the program used to read the failure's
// text after it was freed and crash a moment later; the sanitizer build sees it.
TEST(ApiClientKeychain, RefusedWritesAndRemovesKeepTheTokenInMemory) {
  runner::RunnerSettings settings;
  RefusingSecureStore keychain;
  runner::MacNativeApiClient client{settings, keychain};
  const auto settled = [&] { return testsupport::waitUntil([&] { return !client.isSavingToken(); }); };
  client.configure(QStringLiteral("http://127.0.0.1:9/v2"), QStringLiteral("token-1"));
  ASSERT_TRUE(settled());
  client.clearConfiguration();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(client.authToken().has_value());
  client.configure(QStringLiteral("http://127.0.0.1:9/v2"), QStringLiteral("token-2"));
  client.updateAuthToken(QStringLiteral("token-3"));
  ASSERT_TRUE(settled());
  EXPECT_GE(keychain.calls, 3);
  EXPECT_EQ(client.authToken(), QStringLiteral("token-3"));
  EXPECT_TRUE(client.isConfigured());
}

}  // namespace
