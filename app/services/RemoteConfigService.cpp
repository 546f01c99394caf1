/*
 * Keeps one active JSON configuration in memory: first the local copy, then the one fetched over
 * HTTP if the version rule lets it in. prepare() loads the local copy and marks initialization as
 * running; initialize() makes sure that has happened, awaits one fetch, sets the flags and resumes
 * the coroutines parked in waiters_. A fetch that fails with a standard exception is logged and
 * leaves the local copy active, so initialization still completes. The getters read document_ at
 * each call, so their answers can change when the published copy takes over.
 */
#include "services/RemoteConfigService.h"

#include "utils/Logger.h"

#include <QFile>
#include <QJsonDocument>

#include <array>
#include <stdexcept>

// Resources of a static library are registered only when asked for by name.
static void registerRemoteConfigAsset() { Q_INIT_RESOURCE(remote_config); }

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("RemoteConfigService"));
  return instance;
}

QJsonObject builtInCopy() {
  return QJsonObject{
      {"version", "1.0.0"},
      {"features", QJsonObject{{"onboarding", QJsonObject{{"enabled", true}, {"dismissable", true}}}}},
  };
}

// For log lines: a missing or non-text version gives "none", where version() would throw for the
// wrong type.
QString versionText(const std::optional<QJsonObject>& document) {
  if (!document || !(*document)["version"].isString()) return QStringLiteral("none");
  return (*document)["version"].toString();
}

QString compact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

[[noreturn]] void typeError(const QString& path, const char* expected) {
  throw std::invalid_argument(QStringLiteral("type error: \"%1\" is not %2").arg(path, QLatin1String(expected)).toStdString());
}

// Null or absent: none. Present but not an object: a type error.
std::optional<QJsonObject> objectAt(const std::optional<QJsonObject>& parent, const QString& key, const QString& path) {
  // A missing parent gives none as well, so lookups can be chained without a check between them.
  if (!parent) return std::nullopt;
  const QJsonValue value = (*parent)[key];
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isObject()) typeError(path, "an object");
  return value.toObject();
}

// A gap at any level gives none, which leaves the default to the calling getter. A wrong type
// throws with the full path, such as features.onboarding.enabled.
std::optional<bool> onboardingFlag(const std::optional<QJsonObject>& document, const QString& key) {
  const auto features = objectAt(document, QStringLiteral("features"), QStringLiteral("features"));
  const auto onboarding = objectAt(features, QStringLiteral("onboarding"), QStringLiteral("features.onboarding"));
  if (!onboarding) return std::nullopt;
  const QJsonValue value = (*onboarding)[key];
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isBool()) typeError(QStringLiteral("features.onboarding.") + key, "a boolean");
  return value.toBool();
}

// Missing parts count as 0 and parts after the third are ignored: "1.2" gives 1, 2, 0 and "1.4.x"
// gives 1, 4, 0.
std::array<int, 3> versionParts(const QString& version) {
  std::array<int, 3> parts{0, 0, 0};
  const QStringList texts = version.split(QLatin1Char('.'));
  for (int i = 0; i < 3 && i < texts.size(); ++i) parts[size_t(i)] = texts[i].toInt();  // not a number: 0
  return parts;
}

}  // namespace

RemoteConfigService& RemoteConfigService::instance() {
  // Never destroyed: its network manager must not outlive the application object.
  static RemoteConfigService* service = new RemoteConfigService();
  return *service;
}

RemoteConfigService::RemoteConfigService(QString assetPath) : assetPath_(std::move(assetPath)), http_(QString()) {
  // Has to come before loadLocalCopy() opens the default asset path, which lies in the resource
  // system.
  registerRemoteConfigAsset();
}

void RemoteConfigService::prepare(QString documentUrl) {
  // The first call's URL wins: when prepare() ran earlier, the URL passed to initialize() is
  // dropped here.
  if (prepared_) return;
  prepared_ = true;
  logger().info(QStringLiteral("🔄 Initializing remote config service"));
  documentUrl_ = std::move(documentUrl);
  logger().info(QStringLiteral("🔗 Remote config URL: ") + documentUrl_);
  loadLocalCopy();
  // From here on, awaiting initialized() suspends the reader until initialize() has finished its
  // fetch.
  initializing_ = true;
}

QCoro::Task<> RemoteConfigService::initialize(QString documentUrl) {
  if (initialized_ || fetchStarted_) co_return;
  // Set before the first wait, so a second call during the fetch returns at once and starts no
  // other. Such a caller awaits initialized() if it needs the outcome.
  fetchStarted_ = true;
  prepare(std::move(documentUrl));
  auto fetchRemoteConfigCall = fetchRemoteConfig();
  co_await fetchRemoteConfigCall;
  // The flags change before the waiters run, so a resumed reader that awaits initialized() again
  // passes straight through.
  initialized_ = true;
  initializing_ = false;
  logger().info(QStringLiteral("✅ Remote config service initialized, version ") + versionText(document_));
  // The list is emptied before the first resume: a waiter may run code that adds to waiters_,
  // which would otherwise invalidate this loop.
  for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) waiter.resume();
}

void RemoteConfigService::loadLocalCopy() {
  logger().info(QStringLiteral("📄 Loading default config from assets"));
  QFile file(assetPath_);
  QString error;
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray text = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // False for a parse error and also for a well-formed array; both go on to the built-in copy.
    if (doc.isObject()) {
      document_ = doc.object();
      logger().info(QStringLiteral("✅ Loaded default config: ") + compact(*document_));
      return;
    }
    // QJsonDocument holds only an object or an array at the top, so a bare null is recognised from
    // the text. It leaves no active document: the getters give none or their defaults, and a
    // published object is accepted whatever its version.
    if (text.trimmed() == "null") {
      document_.reset();
      logger().info(QStringLiteral("✅ Loaded default config: null"));
      return;
    }
    // A top-level array parses without an error, so it needs a message of its own.
    error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                         : QStringLiteral("the document is not a JSON object");
  } else {
    error = QStringLiteral("%1: %2").arg(assetPath_, file.errorString());
  }
  logger().warning(QStringLiteral("⚠️ Error loading default config: ") + error);
  document_ = builtInCopy();
  logger().info(QStringLiteral("✅ Created fallback default config"));
}

QCoro::Task<bool> RemoteConfigService::fetchRemoteConfig() {
  if (documentUrl_.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Remote config URL not set"));
    co_return false;
  }
  try {
    logger().info(QStringLiteral("🌐 Fetching remote config from ") + documentUrl_);
    ApiRequest request;
    request.path = documentUrl_;
    request.timeout = kFetchTimeout;
    auto fetchCall = http_.fetch(std::move(request));
    const ApiResponse response = co_await fetchCall;
    // Only 200 counts; another success status such as 204 also leaves the active copy in place.
    if (response.statusCode != 200) {
      logger().warning(QStringLiteral("⚠️ Failed to fetch remote config: %1").arg(response.statusCode));
      co_return false;
    }
    // Object stores often serve JSON as plain text or bytes.
    QJsonValue body = response.data;
    if (body.isString()) {
      const QJsonDocument doc = QJsonDocument::fromJson(body.toString().toUtf8());
      // Text that does not parse to an object becomes null and is rejected by the next check.
      body = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    }
    // Caught below in this same function, so the caller just gets false.
    if (!body.isObject()) throw std::runtime_error("the remote config is not a JSON object");
    const QJsonObject published = body.toObject();
    logger().info(QStringLiteral("📦 Remote config version: %1, Local version: %2")
                      .arg(versionText(published), versionText(document_)));
    if (shouldUsePublished(document_, published)) {
      logger().info(QStringLiteral("🔄 Using remote config (version %1)").arg(versionText(published)));
      // Replaces the document whole, without merging: a key found only in the local copy is gone
      // afterwards.
      document_ = published;
      co_return true;
    }
    logger().warning(QStringLiteral("⚠️ Remote config version %1 is older than local version %2, using local config")
                         .arg(versionText(published), versionText(document_)));
    co_return false;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Error fetching remote config: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

bool RemoteConfigService::shouldUsePublished(const std::optional<QJsonObject>& active, const QJsonObject& published) {
  if (!active) return true;
  const QJsonValue local = (*active)["version"];
  const QJsonValue remote = published["version"];
  // Without a text version on both sides there is nothing to compare, and the active copy stays.
  if (!local.isString() || !remote.isString()) return false;
  const auto localParts = versionParts(local.toString());
  const auto remoteParts = versionParts(remote.toString());
  for (size_t i = 0; i < 3; ++i) {
    // The first differing part decides, compared as numbers: 1.10.0 replaces 1.9.9 because 10 is
    // above 9.
    if (remoteParts[i] != localParts[i]) return remoteParts[i] > localParts[i];
  }
  // Equal versions favour the published copy, so content changed under the same version still
  // arrives.
  return true;
}

std::optional<QString> RemoteConfigService::version() const {
  if (!document_) return std::nullopt;
  const QJsonValue value = (*document_)["version"];
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) typeError(QStringLiteral("version"), "text");
  return value.toString();
}

std::optional<QJsonObject> RemoteConfigService::features() const {
  return objectAt(document_, QStringLiteral("features"), QStringLiteral("features"));
}

std::optional<QJsonObject> RemoteConfigService::updateNotification() const {
  return objectAt(document_, QStringLiteral("updateNotification"), QStringLiteral("updateNotification"));
}

bool RemoteConfigService::showOnboarding() const {
  // With no flag set, onboarding stays hidden.
  return onboardingFlag(document_, QStringLiteral("enabled")).value_or(false);
}

bool RemoteConfigService::onboardingDismissable() const {
  // With no flag set, onboarding can be dismissed.
  return onboardingFlag(document_, QStringLiteral("dismissable")).value_or(true);
}

}  // namespace app
