/*
 * Checks how DistributionService turns the FORCE_MAC_INSTALL_SOURCE variable into an install
 * source and a channel, and that it logs the outcome. Each test sets the variable, asks a service
 * to detect the channel and reads the cached values back. Detection has to run while the variable
 * is set, because later calls keep the first answer.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "services/DistributionService.h"

#include <gtest/gtest.h>

namespace {

using app::DistributionChannel;
using app::DistributionService;
using app::MacInstallSource;
using sessiontest::ScopedEnv;

class DistributionServiceTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The configured address uses a closed loopback port, so a stray
  // request would fail at once.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  sessiontest::LogCapture log;
};

TEST_F(DistributionServiceTest, TheOverrideNamesTheInstallSourceElseALinuxBuildIsDirect) {
  struct Case {
    const char* name;
    std::optional<QString> forced;
    MacInstallSource source;
    DistributionChannel channel;
    bool invalidWarning;
  };
  // Values are matched without regard to case or outer spaces. "notmac" has a source of its own
  // but shares the appStore channel, and an unrecognised value acts as if unset, apart from the
  // warning.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, MacInstallSource::direct, DistributionChannel::direct, false},
      {"MAS in capitals with spaces", QStringLiteral("  MAS "), MacInstallSource::appStore, DistributionChannel::appStore, false},
      {"app_store", QStringLiteral("app_store"), MacInstallSource::appStore, DistributionChannel::appStore, false},
      {"dmg", QStringLiteral("dmg"), MacInstallSource::direct, DistributionChannel::direct, false},
      {"notmac", QStringLiteral("notmac"), MacInstallSource::notMac, DistributionChannel::appStore, false},
      {"not-mac", QStringLiteral("Not-Mac"), MacInstallSource::notMac, DistributionChannel::appStore, false},
      {"unknown", QStringLiteral("unknown"), MacInstallSource::unknown, DistributionChannel::unknown, false},
      {"auto", QStringLiteral("auto"), MacInstallSource::direct, DistributionChannel::direct, false},
      {"unrecognised", QStringLiteral("sideload"), MacInstallSource::direct, DistributionChannel::direct, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv forced("FORCE_MAC_INSTALL_SOURCE", c.forced);
    // The log belongs to the fixture, so a warning from an earlier case would otherwise still be
    // found.
    log.clear();
    DistributionService service;
    service.detectAndCacheChannel();
    EXPECT_EQ(service.installSource(), c.source);
    EXPECT_EQ(service.channel(), c.channel);
    EXPECT_EQ(log.has(QStringLiteral("Invalid FORCE_MAC_INSTALL_SOURCE value \"sideload\"")), c.invalidWarning);
    EXPECT_TRUE(log.has(QStringLiteral("Distribution channel: ") + app::distributionChannelName(c.channel)));
  }
}

TEST_F(DistributionServiceTest, TheChannelIsFoundOnceAndKept) {
  DistributionService service;
  {
    ScopedEnv forced("FORCE_MAC_INSTALL_SOURCE", QStringLiteral("mas"));
    service.detectAndCacheChannel();
  }
  // A second detection with a different value must change nothing: the channel stays appStore, not
  // direct.
  ScopedEnv forced("FORCE_MAC_INSTALL_SOURCE", QStringLiteral("direct"));
  service.detectAndCacheChannel();
  EXPECT_EQ(service.channel(), DistributionChannel::appStore);
  EXPECT_EQ(app::distributionChannelName(service.channel()), QStringLiteral("appStore"));
}

}  // namespace
