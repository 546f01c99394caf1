// The runner's uploader gets the base URL and the token, and no log line
// at any level ever carries the token, whatever the runner answers.
#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "services/ApiClient.h"
#include "services/NativeUploadService.h"

#include <QCoroTask>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Drives the upload service against a scripted handler and checks what reaches the handler and
// what reaches the log. Service and handler sit on the two ends of one messenger; each call
// crosses the channel, and the handler records its method and arguments before answering. A token
// saved in the client must appear in the recorded arguments and in no formatted log line. With a
// missing or empty token, no call may be recorded at all. The fixture's log, messenger and client
// outlive the rounds of a test, so each round clears the log and builds its own handler and
// service.
constexpr const char* kToken = "tok-9f2c-SECRET-77ab";

// The runner's side of "io.vantrel.app.native_upload_config" with one scripted kind of answer.
class ConfigRunner {
 public:
  enum class Answer { yes, no, null, error, unknown };

  ConfigRunner(const engine::BinaryMessenger::Endpoint& runner, Answer answer) : runner_(runner) {
    channel().setMethodCallHandler([this, answer](const engine::MethodCall& call, const engine::MethodResult& result) {
      calls << call.method;
      arguments << call.arguments.toMap();
      switch (answer) {
        case Answer::yes: return result.success(true);
        case Answer::no: return result.success(false);
        case Answer::null: return result.success();
        case Answer::error: return result.error("INVALID_ARGUMENTS", QStringLiteral("baseUrl and authToken are required"), QVariant(7));
        case Answer::unknown: return result.notImplemented();
      }
    });
  }
  // The handler captures this while the messenger lives on into the next round, so it has to be
  // unset before the object goes.
  ~ConfigRunner() { channel().setMethodCallHandler({}); }

  QStringList calls;
  QList<QVariantMap> arguments;

 private:
  engine::MethodChannel channel() const {
    return engine::MethodChannel(runner_, QString::fromLatin1(engine::channels::kNativeUploadConfig));
  }
  const engine::BinaryMessenger::Endpoint& runner_;
};

class NativeUploadToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once before any fixture is built, so the config is set when the client member is
    // constructed.
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }

  // Every call of the service, each to its end.
  void callAll(app::NativeUploadService& service) {
    QCoro::waitFor(service.configure());
    QCoro::waitFor(service.updateAuthToken());
    QCoro::waitFor(service.clearConfiguration());
  }

  sessiontest::MemorySecureStore keychain;
  sessiontest::LogCapture log;
  engine::BinaryMessenger messenger;
  app::ApiClient client{keychain.service()};
};

TEST_F(NativeUploadToken, NoLogLineAtAnyLevelCarriesTheToken) {
  using Answer = ConfigRunner::Answer;
  QCoro::waitFor(client.saveToken(QString::fromLatin1(kToken)));
  // If saving had failed, the search for the token below would pass without proving anything.
  ASSERT_EQ(client.token(), QString::fromLatin1(kToken));
  for (const Answer answer : {Answer::yes, Answer::no, Answer::null, Answer::error, Answer::unknown}) {
    SCOPED_TRACE(int(answer));
    log.clear();
    ConfigRunner runner(messenger.runner(), answer);
    app::NativeUploadService service(messenger.app(), client);
    callAll(service);

    ASSERT_FALSE(runner.calls.isEmpty());
    // QMap returns its keys sorted, so this order holds however the service fills the map, and an
    // extra key fails the check.
    EXPECT_EQ(runner.arguments.first().keys(), (QStringList{"authToken", "baseUrl"}));
    EXPECT_EQ(runner.arguments.first().value("authToken").toString(), QString::fromLatin1(kToken));
    ASSERT_FALSE(log.records().empty());
    for (const app::Logger::Record& record : log.records()) {
      // One record can format into several lines, and each is searched.
      for (const QString& line : app::Logger::format(record)) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kToken))) << line.toStdString();
      }
    }
  }
}

TEST_F(NativeUploadToken, WithoutATokenNothingIsSent) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty token" : "no token");
    log.clear();
    if (empty) {
      QCoro::waitFor(client.saveToken(QString()));
    } else {
      QCoro::waitFor(client.clearToken());
    }
    ConfigRunner runner(messenger.runner(), ConfigRunner::Answer::yes);
    app::NativeUploadService service(messenger.app(), client);
    EXPECT_FALSE(QCoro::waitFor(service.configure()));
    QCoro::waitFor(service.updateAuthToken());
    EXPECT_TRUE(runner.calls.isEmpty());
    // The two log lines show that both calls got as far as refusing, so the empty call list is not
    // just silence.
    EXPECT_TRUE(log.has("Cannot configure native upload"));
    EXPECT_TRUE(log.has("Cannot update native auth token"));
  }
}

}  // namespace
