/*
 * Decides how this copy of the app was installed. A configured value is trimmed, lower-cased and
 * looked up in a fixed table first; a match that names a source ends the search. Anything else
 * goes on to detection, which on macOS looks for signs of the App Store and otherwise answers
 * direct.
 */
#include "services/AppInstallService.h"

#include "config.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AppInstallService"));
  return instance;
}

// An empty source stands for a recognised value that asks for detection; an unrecognised value
// yields no Override at all, and only that one is warned about.
struct Override {
  bool automatic = false;
  std::optional<MacInstallSource> source;
};

// None: not a value of the table.
std::optional<Override> overrideFor(const QString& lower) {
  // The comparisons are case-sensitive, so the caller passes the value already in lower case.
  if (lower == QLatin1String("app_store") || lower == QLatin1String("appstore") || lower == QLatin1String("mas"))
    return Override{false, MacInstallSource::appStore};
  if (lower == QLatin1String("direct") || lower == QLatin1String("dmg")) return Override{false, MacInstallSource::direct};
  if (lower == QLatin1String("unknown")) return Override{false, MacInstallSource::unknown};
  if (lower == QLatin1String("not_mac") || lower == QLatin1String("not-mac") || lower == QLatin1String("notmac"))
    return Override{false, MacInstallSource::notMac};
  if (lower == QLatin1String("auto") || lower == QLatin1String("default")) return Override{true, std::nullopt};
  return std::nullopt;
}

}  // namespace

MacInstallSource AppInstallService::detectMacInstallSource() const {
  const QString forced = Config::forceMacInstallSource().value_or(QString()).trimmed();
  if (!forced.isEmpty()) {
    const std::optional<Override> entry = overrideFor(forced.toLower());
    // "auto" gives an entry without a source, so it skips this branch and the warning below and
    // ends in detection.
    if (entry && entry->source) {
      logger().info(QStringLiteral("Using FORCE_MAC_INSTALL_SOURCE override: ") + forced);
      return *entry->source;
    }
    if (!entry) {
      logger().warning(QStringLiteral("Invalid FORCE_MAC_INSTALL_SOURCE value \"%1\". Falling back to auto detection.").arg(forced));
    }
  }
  return detectAutomatically();
}

MacInstallSource AppInstallService::detectAutomatically() const {
  try {
#ifdef Q_OS_MACOS
    // Being set is enough: the variable's value is not read, and the receipt is then not looked
    // for.
    if (qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID")) {
      logger().fine(QStringLiteral("Detected APP_SANDBOX_CONTAINER_ID – assuming App Store build"));
      return MacInstallSource::appStore;
    }
    // The executable lies in Contents/MacOS of the bundle, so one step up gives Contents, where
    // _MASReceipt is found.
    QDir contents(QCoreApplication::applicationDirPath());
    contents.cdUp();
    const QString receipt = contents.absolutePath() + QStringLiteral("/_MASReceipt/receipt");
    if (QFileInfo::exists(receipt)) {
      logger().fine(QStringLiteral("Found App Store receipt at ") + receipt);
      return MacInstallSource::appStore;
    }
    logger().fine(QStringLiteral("No App Store receipt found – treating as direct install"));
#else
    logger().fine(QStringLiteral("Not a store build – treating as direct install"));
#endif
    return MacInstallSource::direct;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to determine install source"), QString::fromUtf8(e.what()));
    return MacInstallSource::unknown;
  }
}

}  // namespace app
