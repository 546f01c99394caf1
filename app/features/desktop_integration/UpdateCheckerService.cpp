/*
 * Decides whether a published version is newer than the running one. A check optionally waits for
 * the remote configuration, picks the entry for the install kind, validates it and compares
 * versions by their first three numbers. Data comes in through the Sources functions, which are
 * called anew on each check, so nothing is cached between checks. Failures thrown as
 * std::exception along the way are logged and become "no update".
 */
#include "features/desktop_integration/UpdateCheckerService.h"

#include "services/DistributionConfig.h"
#include "services/RemoteConfigService.h"
#include "utils/AppVersion.h"
#include "utils/Logger.h"

#include <QJsonValue>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("UpdateCheckerService"));
  return log;
}

// Thrown for a malformed entry and caught in checkNow as std::exception, so one bad field ends the
// whole check without an update.
struct WrongType : std::runtime_error {
  explicit WrongType(const QString& key)
      : std::runtime_error(("updateNotification: \"" + key + "\" has the wrong type").toStdString()) {}
};

// A text key that may be missing (or null); any other kind fails the check.
std::optional<QString> optionalText(const QJsonObject& entry, const QString& key) {
  const QJsonValue value = entry.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) throw WrongType(key);
  return value.toString();
}

// The leading digits of one part; none reads as 0.
int leadingNumber(const QString& part) {
  // Nine digits at most, since 999999999 still fits an int; "1234567890" reads as 123456789. The
  // limit of 128 keeps out the non-ASCII digits that isDigit also accepts.
  qsizetype digits = 0;
  while (digits < part.size() && digits < 9 && part.at(digits).isDigit() && part.at(digits).unicode() < 128) ++digits;
  return digits == 0 ? 0 : part.left(digits).toInt();
}

// " 2.10.3-beta.4" gives {2, 10, 3}: the fourth part is dropped. "2.5" gives {2, 5, 0}, and "v2.1"
// gives {0, 1, 0} because its first part does not start with a digit.
std::array<int, 3> versionParts(const QString& version) {
  const QStringList parts = version.trimmed().split(QLatin1Char('.'));
  std::array<int, 3> numbers{0, 0, 0};
  for (int i = 0; i < 3 && i < parts.size(); ++i) numbers[i] = leadingNumber(parts.at(i));
  return numbers;
}

// The order must match the fields of Sources, as this is positional initialization.
UpdateCheckerService::Sources appSources() {
  return {
      []() -> QCoro::Task<> {
        auto initializedCall = RemoteConfigService::instance().initialized();
        co_await initializedCall;
      },
      [] { return RemoteConfigService::instance().isInitialized(); },
      [] { return RemoteConfigService::instance().updateNotification(); },
      [] { return DistributionConfig::isDirect(); },
      [] { return AppVersion::running(); },
  };
}

}  // namespace

UpdateCheckerService& UpdateCheckerService::instance() {
  static UpdateCheckerService service;
  return service;
}

UpdateCheckerService::UpdateCheckerService() : UpdateCheckerService(appSources()) {}

UpdateCheckerService::UpdateCheckerService(Sources sources) : sources_(std::move(sources)) {}

bool UpdateCheckerService::isVersionLower(const QString& a, const QString& b) {
  return versionParts(a) < versionParts(b);
}

QString UpdateCheckerService::resolvePlatformKey(bool direct) {
  return direct ? QStringLiteral("macOSDirect") : QStringLiteral("macOS");
}

// The try block covers only the wait, both the call that makes the task and its await; checkNow
// catches its own errors. A failed wait ends the check without reading the configuration.
QCoro::Task<std::optional<UpdateInfo>> UpdateCheckerService::checkForUpdate() const {
  try {
    // The check runs once per start: it reads the published copy when its load is still under way.
    if (sources_.awaitRemoteConfig) {
      auto loading = sources_.awaitRemoteConfig();
      co_await loading;
    }
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error checking for updates: ") + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  co_return checkNow();
}

std::optional<UpdateInfo> UpdateCheckerService::checkNow() const {
  try {
    return evaluate();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error checking for updates: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<UpdateInfo> UpdateCheckerService::evaluate() const {
  if (!sources_.remoteConfigInitialized()) {
    logger().warning(QStringLiteral("⚠️ Remote config not initialized"));
    return std::nullopt;
  }
  const std::optional<QJsonObject> notification = sources_.updateNotification();
  if (!notification) {
    logger().info(QStringLiteral("ℹ️ No update notification configuration found"));
    return std::nullopt;
  }
  QString key = resolvePlatformKey(sources_.isDirect());
  QJsonValue entryValue = notification->value(key);
  // Only an absent key falls back. A macOSDirect entry that is null or disabled is used as it
  // stands, so direct installs can be switched off separately.
  if (entryValue.isUndefined() && key == QLatin1String("macOSDirect")) {
    logger().info(QStringLiteral("ℹ️ No macOSDirect config found, falling back to macOS"));
    key = QStringLiteral("macOS");
    entryValue = notification->value(key);
  }
  // Absent and null entries pass here and end as disabled below; a string, number, boolean or
  // array throws.
  if (!entryValue.isUndefined() && !entryValue.isNull() && !entryValue.isObject()) throw WrongType(key);
  const QJsonObject entry = entryValue.toObject();
  const QJsonValue enabled = entry.value(QStringLiteral("enabled"));
  // Only a JSON true enables the notification: the text "true" or the number 1 counts as disabled.
  if (!entryValue.isObject() || !enabled.isBool() || !enabled.toBool()) {
    logger().info(QStringLiteral("ℹ️ Update notifications disabled for ") + key);
    return std::nullopt;
  }

  const QString current = sources_.currentVersion();
  // Without a version of its own every published one would look newer, and could be required.
  if (current.trimmed().isEmpty()) throw std::runtime_error("the running version is unknown");
  // Both versions are read before either is used, so a minimumVersion of the wrong type fails the
  // check even when latestVersion is missing.
  const std::optional<QString> latest = optionalText(entry, QStringLiteral("latestVersion"));
  const std::optional<QString> minimum = optionalText(entry, QStringLiteral("minimumVersion"));
  if (!latest) {
    logger().warning(QStringLiteral("⚠️ No latest version configured for ") + key);
    return std::nullopt;
  }
  logger().info(QStringLiteral("📱 Current version: %1, Latest version: %2").arg(current, *latest));
  // With 2.3.0 running and a minimum of 2.4.0 this is true; without a minimum it is false.
  const bool belowMinimum = minimum && isVersionLower(current, *minimum);
  // An equal version, or a running one newer than the published one, ends here too.
  if (!isVersionLower(current, *latest)) {
    logger().info(QStringLiteral("✅ App is up to date"));
    return std::nullopt;
  }
  logger().info(QStringLiteral("✨ Update available: ") + *latest);
  const std::optional<QString> updateUrl = optionalText(entry, QStringLiteral("updateUrl"));
  // The values are discarded: the calls are made for their type check, so a number as "title"
  // throws and no update is reported, while a missing text is accepted.
  for (const char* text : {"title", "message", "updateButtonText", "laterButtonText"}) {
    optionalText(entry, QString::fromLatin1(text));
  }
  return UpdateInfo{current, *latest, true, belowMinimum, updateUrl};
}

}  // namespace app
