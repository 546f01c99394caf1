// A sign-in the service refuses is a normal event: one warning with its
// text, no error and no trace; a broken answer is still an error.
#include "FakeService.h"
#include "LogCapture.h"
#include "SessionTestKit.h"

#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"

#include <QCoroTask>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <exception>

namespace {

// AuthService needs a launcher, though a password sign-in has no page to open; an attempt to open
// one would be answered with failure.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

class SignInRefusal : public testsupport::FakeServiceTest {
 protected:
  // Before the fixture's client is made: it reads the address once.
  static void SetUpTestSuite() {
    // The base class goes first, because the next line asks its service for the address.
    FakeServiceTest::SetUpTestSuite();
    sessiontest::initializeConfig(service().apiBaseUrl());
  }

  // The text the sign-in raised; empty when it succeeded.
  QString signIn(const QString& password) {
    // The lambda captures nothing and gets its values as parameters, which live in the coroutine's
    // frame. The reference to auth is good for as long as waitFor blocks.
    auto attempt = [](app::AuthService& auth, QString password) -> QCoro::Task<QString> {
      try {
        co_await auth.signIn(QStringLiteral("demo@vantrel.test"), password);
      } catch (const app::AppException& e) {
        co_return e.message();
      } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
      }
      co_return QString();
    };
    return QCoro::waitFor(attempt(auth, password));
  }

  sessiontest::LogCapture log;
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  // Declared after the three objects it is built from, since members are made in order of
  // declaration and destroyed in reverse.
  app::AuthService auth{client, browser, relay};
};

}  // namespace

// The first case lets the service refuse the password itself. The second scripts a 200 whose token
// is the number 7, which must end in the general text and a severe record.
TEST_F(SignInRefusal, ARefusalIsOneWarningAndABrokenAnswerAnError) {
  struct Case {
    const char* name;
    const char* password;
    std::optional<QByteArray> answer;  // a 200 with this body instead of the service's own
    QString raised;
    app::Logger::Level level;
  };
  const std::vector<Case> cases = {
      {"a wrong password", "wrong-password", std::nullopt, "Invalid email or password", app::Logger::Level::warning},
      {"a token that is not text", "demo-password", QByteArray(R"({"success": true, "data": {"token": 7}})"),
       "Failed to sign in", app::Logger::Level::severe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared, so a fault scripted earlier must not answer this case.
    service().clearFaults();
    if (c.answer) {
      testsupport::ScriptedFault fault;
      fault.method = "POST";
      fault.path = "/v2/account/login";
      fault.status = 200;
      fault.body = QJsonDocument::fromJson(*c.answer).object();
      service().scriptFault(fault);
    }
    // Leaves only the records of the sign-in that follows.
    log.clear();
    EXPECT_EQ(signIn(QString::fromLatin1(c.password)), c.raised);
    std::vector<app::Logger::Record> lines;
    for (const app::Logger::Record& record : log.records()) {
      // The same words open the line at both levels, so a failure logged twice is counted twice.
      if (record.message.contains(QStringLiteral("Error during sign in"))) lines.push_back(record);
    }
    ASSERT_EQ(lines.size(), 1u) << "one line per failure";
    EXPECT_EQ(lines[0].level, c.level);
    if (c.level == app::Logger::Level::warning) {
      EXPECT_TRUE(lines[0].message.endsWith(c.raised));
      EXPECT_FALSE(lines[0].stackTrace);
      for (const app::Logger::Record& record : log.records()) {
        // Holds for all records of the sign-in, not just the line found above. The comparison
        // relies on the levels being ordered by severity.
        EXPECT_LT(int(record.level), int(app::Logger::Level::severe)) << record.message.toStdString();
      }
    }
  }
}
