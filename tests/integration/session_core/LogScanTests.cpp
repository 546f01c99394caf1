#include "SessionServiceTest.h"

#include <gtest/gtest.h>

namespace {

// Every 8-character slice of a secret: a log line holding any part of it is a leak.
QStringList slicesOf(const QString& secret, int length = 8) {
  QStringList slices;
  for (int i = 0; i + length <= secret.size(); ++i) slices << secret.mid(i, length);
  return slices;
}

class LogScanTest : public sessiontest::SessionServiceTest {};

TEST_F(LogScanTest, SignInAndRefreshLogNoPartOfATokenNorThePassword) {
  const QString signedIn = signIn();
  ASSERT_TRUE(QCoro::waitFor(client->refreshAccessToken()));
  const QString refreshed = client->token().value_or(QString());
  ASSERT_FALSE(refreshed.isEmpty());
  ASSERT_TRUE(sessiontest::run(client->get("/health")).value);

  const QStringList lines = log.lines();
  ASSERT_GT(lines.size(), 20);  // the FINE lines were captured too
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << qPrintable(line);
    for (const QString& token : {signedIn, refreshed}) {
      // The JWT header part is the same for every token; its slices prove nothing.
      const QString secretPart = token.mid(token.indexOf('.') + 1);
      for (const QString& slice : slicesOf(secretPart)) {
        ASSERT_FALSE(line.contains(slice)) << "a token slice in: " << qPrintable(line);
      }
    }
  }
}

}  // namespace
