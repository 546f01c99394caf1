/*
 * Checks the guard that keeps tests on loopback: which hosts count as local, and that a request to
 * another host records a test failure and ends its reply with an error.
 */
#include "LoopbackGuard.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(LoopbackGuard, TellsLoopbackFromEverythingElse) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // The last entry starts with a loopback name but is another host, so a prefix match would fail
  // here.
  const std::vector<Case> cases = {{"127.0.0.1", true},  {"127.8.9.10", true},     {"::1", true},
                                   {"localhost", true},  {"LOCALHOST", true},      {"10.0.0.1", false},
                                   {"192.168.1.2", false}, {"example.com", false}, {"8.8.8.8", false},
                                   {"localhost.example.com", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(testsupport::LoopbackGuard::isLoopbackHost(c.host), c.loopback) << c.host;
  }
}

TEST(LoopbackGuard, ARequestToAPublicAddressFailsTheTestAndNeverLeaves) {
  QNetworkAccessManager manager;
  QNetworkReply* reply = nullptr;
  // The macro absorbs the expected failure and fails the test if it does not occur. Unlike the
  // fatal form, its statement may use local variables, so reply can be checked afterwards.
  EXPECT_NONFATAL_FAILURE(
      {
        reply = manager.get(QNetworkRequest(QUrl("http://203.0.113.7/never")));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(5000);
      },
      "tests may only use loopback");
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
  reply->deleteLater();
}

}  // namespace
