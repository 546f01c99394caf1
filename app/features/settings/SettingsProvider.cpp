/*
 * Holds the signed-in user's settings and carries their changes to the service, telling the views
 * through changed(). The update coroutines share a pattern: they note generation_, show a pending
 * or busy state, send the request, and after waiting write back only if the provider still exists
 * and the generation is the same. reset() raises the generation, so answers meant for the previous
 * user are not written into the new state. Recorder settings are stored as one object, so a change
 * to them reads that object, merges into it and posts it whole. Dictation history is delegated to
 * history_, whose signal is passed on as this object's own.
 */
#include "features/settings/SettingsProvider.h"

#include "features/dictation/DictationService.h"
#include "features/notifications/FirebaseMessagingService.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/FacebookEventsService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QPointer>
#include <QSignalBlocker>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SettingsProvider"));
  return instance;
}

const QString kRecorderPath = QStringLiteral("/settings/recorder");
const QString kOutputLanguagePath = QStringLiteral("/settings/output-language");
const QString kNotificationsPath = QStringLiteral("/settings/notifications");
const QString kProfilePath = QStringLiteral("/account/profile");
const QString kOtherSettings = QStringLiteral("otherSettings");

QString failureText() { return describeFailure(std::current_exception()); }

// Needs both the status 200 and a boolean true under "success". A 200 with {"success": "true"}
// fails, as does a body that is not an object, because toObject() then yields an empty one.
bool succeeded(const ApiResponse& response) {
  return response.statusCode == 200 && response.data.toObject().value(QStringLiteral("success")) == QJsonValue(true);
}

// The arguments are taken by value because they must outlive the caller's expressions while the
// request waits; the client is a reference and has to stay alive by itself. Failures of the fetch
// are passed on as exceptions.
QCoro::Task<ApiResponse> send(ApiClient& rest, QByteArray method, QString path, std::optional<QJsonValue> body,
                              std::optional<std::chrono::milliseconds> limit) {
  ApiRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.body = std::move(body);
  request.timeout = limit;
  auto pending = rest.httpClient().fetch(std::move(request));
  ApiResponse response = co_await pending;
  co_return response;
}

}  // namespace

QString settingsStatusText(SettingsStatus status) {
  switch (status) {
    case SettingsStatus::idle: return QStringLiteral("SettingsStatus.idle");
    case SettingsStatus::pending: return QStringLiteral("SettingsStatus.pending");
    case SettingsStatus::succeeded: return QStringLiteral("SettingsStatus.succeeded");
    case SettingsStatus::failed: return QStringLiteral("SettingsStatus.failed");
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new status is not handled.
  return {};
}

// The history gets functions instead of values: the service is then made only when first needed,
// and the owner id is read from the current user at each call, empty when nobody is signed in.
SettingsProvider::SettingsProvider(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      history_({.service = [this]() -> DictationService& { return dictation(); },
                .ownerId = [this] { return user_ ? user_->id : QString(); }}) {
  connect(&history_, &DictationHistory::changed, this, &SettingsProvider::changed);
  // Filling in the default here lets trackRegistrationIfNew call the hook without checking it for
  // emptiness.
  if (!services_.trackRegistration) services_.trackRegistration = [] { return FacebookEventsService::trackCompleteRegistration(); };
}

SettingsProvider::~SettingsProvider() = default;

ApiClient& SettingsProvider::rest() { return services_.rest; }

// An injected store wins. Otherwise an in-memory one is made at the first call and reused, so what
// is written there does not last beyond the process.
Preferences& SettingsProvider::preferences() {
  if (services_.preferences) return *services_.preferences;
  if (!ownPreferences_) ownPreferences_ = Preferences::inMemory();
  return *ownPreferences_;
}

// Made at the first use when none is injected, and kept so that later calls share one instance;
// dictation() works the same way.
AuthService& SettingsProvider::auth() {
  if (services_.auth) return *services_.auth;
  if (!ownAuth_) ownAuth_ = std::make_unique<AuthService>(rest(), UrlLauncher::system(), AuthCallbackRelay::shared());
  return *ownAuth_;
}

DictationService& SettingsProvider::dictation() {
  if (services_.dictation) return *services_.dictation;
  if (!ownDictation_) ownDictation_ = std::make_unique<DictationService>(rest());
  return *ownDictation_;
}

// Emits even when the status stays the same, so listeners may hear repeated notices.
void SettingsProvider::setStatus(SettingsStatus status) {
  status_ = status;
  emit changed();
}

// The user is stored first because the views and the registration check below read it. Both tasks
// are started without waiting, so the caller is not held up by analytics.
void SettingsProvider::setUserSettings(const UserSettings& user) {
  user_ = user;
  emit changed();
  auto identify = AnalyticsService::instance().identify(user.email, user.name);  // runs by itself
  Q_UNUSED(identify);
  auto report = trackRegistrationIfNew();  // runs by itself
  Q_UNUSED(report);
}

QCoro::Task<> SettingsProvider::trackRegistrationIfNew() {
  if (hasTrackedRegistration_ || !user_) co_return;
  const QDateTime created = QDateTime::fromString(user_->createdAt, Qt::ISODateWithMs);
  if (!created.isValid()) co_return;
  // Whole minutes, rounded down: an account made 299 seconds ago gives 4 and counts as new, one
  // made 300 seconds ago gives 5 and does not. A creation time slightly ahead of this clock gives
  // zero or less and still counts as new.
  const qint64 minutes = created.secsTo(Clock::current().now()) / 60;
  if (minutes >= 5) co_return;
  // Without a sign-up method noted beforehand, a recent account is not reported.
  if (!pendingSignUpMethod) co_return;
  const QString method = *pendingSignUpMethod;
  // The flag is set and the method cleared before the wait, so that another setUserSettings during
  // the tracking returns early instead of reporting twice. The method was copied above for the log
  // line. reset() allows a new report.
  hasTrackedRegistration_ = true;
  pendingSignUpMethod.reset();
  QPointer<SettingsProvider> self(this);
  auto track = services_.trackRegistration();
  co_await track;
  if (self) logger().info(QStringLiteral("📊 Tracked %1 signup registration event").arg(method));
}

void SettingsProvider::reset() {
  // Raised before the state is cleared, so that coroutines still waiting see a different number
  // and leave the new state alone.
  ++generation_;
  status_ = SettingsStatus::idle;
  user_.reset();
  // Lets the next loadNotificationSettings read the toggles again; until then both show their
  // default, on.
  isNotificationSettingsLoaded_ = false;
  pushNotificationsEnabled_ = true;
  emailAlerts_ = true;
  isUpdatingPushNotifications_ = false;
  isUpdatingEmailAlerts_ = false;
  pendingSignUpMethod.reset();
  hasTrackedRegistration_ = false;
  {
    // The history's readers hear it; this holder's hear the one notice below.
    const QSignalBlocker quiet(this);
    history_.clear();
  }
  emit changed();
}

// Builds the complete object to post. For example, stored {"videoSettings": {"screen": false},
// "otherSettings": {"emailAlerts": true}, "extra": 1} with the change {"outputLanguage": "de"}
// keeps the video group and "extra", fills the three absent groups with defaults, and ends with
// both keys in "otherSettings".
QJsonObject SettingsProvider::mergedRecorderSettings(const QJsonObject& stored, const QJsonObject& changes) {
  static const QList<std::pair<QString, QJsonObject>> defaults = {
      {QStringLiteral("audioSettings"), {{"browserAudio", false}, {"microphoneAudio", false}, {"systemAudio", false}}},
      {QStringLiteral("videoSettings"), {{"webCam", false}, {"screen", true}}},
      {QStringLiteral("recordingControlSettings"),
       {{"startRecordingAuto", false}, {"autoDownload", true}, {"defaultRecordingFormat", "mkv"},
        {"maxRecordingTimeMins", 10}}},
      {QStringLiteral("uiSettings"), {{"folderListExpanded", false}}},
  };
  QJsonObject body;
  for (const auto& [group, fallback] : defaults) {
    const QJsonValue value = stored.value(group);
    // A stored group is taken whole: keys absent inside it are not filled from the defaults. The
    // fallback is used only when the group is absent or not an object.
    body.insert(group, value.isObject() ? value : QJsonValue(fallback));
  }
  QJsonObject other = stored.value(kOtherSettings).toObject();
  // Changes win over stored values of the same key, and a null is written as null, not removed. An
  // "otherSettings" that is absent or not an object counts as empty.
  for (auto it = changes.begin(); it != changes.end(); ++it) other.insert(it.key(), it.value());
  body.insert(kOtherSettings, other);
  // Groups this build does not know belong to the service and other clients:
  // they go back as they were stored.
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (!body.contains(it.key())) body.insert(it.key(), it.value());
  }
  return body;
}

QCoro::Task<std::optional<QJsonObject>> SettingsProvider::fetchRecorderSettings() {
  return readRecorderSettings(std::nullopt);
}

// Returns the stored object, or nullopt when the status is not 200, "data" is not an object, or
// the request throws. An empty object counts as a successful read, so callers can tell "nothing
// stored" from "could not read". The failures are logged here and not thrown on.
QCoro::Task<std::optional<QJsonObject>> SettingsProvider::readRecorderSettings(
    std::optional<std::chrono::milliseconds> limit) {
  logger().info(QStringLiteral("📥 Fetching recorder settings"));
  try {
    auto pending = send(rest(), "GET", kRecorderPath, std::nullopt, limit);
    const ApiResponse response = co_await pending;
    const QJsonValue data = response.data.toObject().value(QStringLiteral("data"));
    if (response.statusCode == 200 && data.isObject()) {
      logger().info(QStringLiteral("✅ Recorder settings fetched successfully"));
      co_return data.toObject();
    }
    logger().warning(QStringLiteral("⚠️ Failed to fetch recorder settings: %1").arg(response.statusCode));
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Error fetching recorder settings"), failureText());
  }
  co_return std::nullopt;
}

// The result has three forms: nullopt when the read failed and nothing was posted, the status code
// when the post was answered, and an exception when the post itself failed. The limit applies to
// each of the two requests, so the whole may take up to twice as long.
QCoro::Task<std::optional<int>> SettingsProvider::postMergedRecorderSettings(
    QJsonObject changes, std::optional<std::chrono::milliseconds> limit) {
  // Without the stored object a post would replace the user's groups with
  // defaults and drop every other key: nothing is posted then.
  auto reading = readRecorderSettings(limit);
  const std::optional<QJsonObject> stored = co_await reading;
  if (!stored) co_return std::nullopt;
  auto posting = send(rest(), "POST", kRecorderPath, mergedRecorderSettings(*stored, changes), limit);
  const ApiResponse response = co_await posting;
  co_return response.statusCode;
}

// The two levels of NamedValue carry different meanings: an empty outer value leaves the stored
// key as it is, while a present outer value with an empty inner one writes null.
QCoro::Task<> SettingsProvider::updateRecorderSettings(NamedValue defaultTranscriptionLanguage,
                                                       NamedValue outputLanguage) {
  QPointer<SettingsProvider> self(this);
  // Noted before the wait, and compared afterwards to find out whether reset() ran in between.
  const quint64 generation = generation_;
  setStatus(SettingsStatus::pending);
  QJsonObject changes;
  const auto put = [&changes](const char* key, const NamedValue& value) {
    if (value) changes.insert(QLatin1String(key), *value ? QJsonValue(**value) : QJsonValue(QJsonValue::Null));
  };
  put("defaultTranscriptionLanguage", defaultTranscriptionLanguage);
  put("outputLanguage", outputLanguage);
  // Starts as failed, so an exception, another status code and a post that was never sent all end
  // there; only a 200 changes it.
  SettingsStatus outcome = SettingsStatus::failed;
  try {
    auto posting = postMergedRecorderSettings(changes, std::nullopt);
    const std::optional<int> status = co_await posting;
    if (status == 200) {
      outcome = SettingsStatus::succeeded;
      logger().info(QStringLiteral("✅ Recorder settings updated successfully"));
    } else {
      logger().warning(QStringLiteral("⚠️ Failed to update recorder settings: %1")
                           .arg(status ? QString::number(*status) : QStringLiteral("the stored settings did not read")));
    }
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Failed to update recorder settings"), failureText());
  }
  // The pointer is tested first, since generation_ itself may be read only while the provider
  // exists. A stale result is dropped without a notice, as reset() has already set its own status.
  if (!self || generation != generation_) co_return;
  setStatus(outcome);
}

// Asks the direct endpoint first, then the recorder settings, and ends with "en". The caller gets
// a code even when both requests fail, and cannot tell a stored "en" from the default.
QCoro::Task<QString> SettingsProvider::fetchOutputLanguage() {
  logger().info(QStringLiteral("📥 Fetching output language"));
  QPointer<SettingsProvider> self(this);
  try {
    auto direct = send(rest(), "GET", kOutputLanguagePath, std::nullopt, kOutputLanguageReadLimit);
    const ApiResponse response = co_await direct;
    const QJsonValue code = response.data.toObject().value(QStringLiteral("data")).toObject().value(
        QStringLiteral("outputLanguage"));
    // An empty code names no language: the recorder settings are asked then.
    if (succeeded(response) && !code.toString().isEmpty()) {
      logger().info(QStringLiteral("✅ Output language fetched from direct endpoint: ") + code.toString());
      co_return code.toString();
    }
  } catch (...) {
    logger().info(QStringLiteral("ℹ️ Direct output language endpoint not available, trying recorder settings: ") +
                  failureText());
  }
  // The provider went away during the first request; the second is a member call and cannot be
  // made without it.
  if (!self) co_return QStringLiteral("en");
  auto reading = readRecorderSettings(kOutputLanguageReadLimit);
  const std::optional<QJsonObject> stored = co_await reading;
  if (stored) {
    // Each lookup on an absent key gives an empty value, so the chain needs no checks between its
    // steps: without "otherSettings" the code is simply empty and the default follows.
    const QString code = stored->value(kOtherSettings).toObject().value(QStringLiteral("outputLanguage")).toString();
    if (!code.isEmpty()) {
      logger().info(QStringLiteral("✅ Output language fetched from recorder settings: ") + code);
      co_return code;
    }
  }
  logger().info(QStringLiteral("📋 Using default output language: en"));
  co_return QStringLiteral("en");
}

// Tries the direct endpoint and turns to the recorder settings when that throws or does not report
// success. The status stays pending through both attempts, so the views see a single outcome.
QCoro::Task<> SettingsProvider::updateOutputLanguage(QString code) {
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  setStatus(SettingsStatus::pending);
  try {
    auto direct = send(rest(), "POST", kOutputLanguagePath, QJsonObject{{"outputLanguage", code}},
                       kOutputLanguageWriteLimit);
    const ApiResponse response = co_await direct;
    if (succeeded(response)) {
      logger().info(QStringLiteral("✅ Output language updated via direct endpoint: ") + code);
      // The write has gone through in either case; the check only decides whether its outcome is
      // shown. After a reset the status belongs to the new session.
      if (self && generation == generation_) setStatus(SettingsStatus::succeeded);
      co_return;
    }
  } catch (...) {
    logger().info(QStringLiteral("ℹ️ Direct endpoint not available, trying recorder settings: ") + failureText());
  }
  if (!self) co_return;
  // The direct attempt's failure is not final, so the outcome is judged anew by the fallback
  // alone.
  SettingsStatus outcome = SettingsStatus::failed;
  try {
    // Only the one key is passed; the merge keeps the other stored settings, such as
    // "emailAlerts", as they were.
    auto posting = postMergedRecorderSettings(QJsonObject{{"outputLanguage", code}}, kOutputLanguageWriteLimit);
    const std::optional<int> status = co_await posting;
    if (status == 200) {
      outcome = SettingsStatus::succeeded;
      logger().info(QStringLiteral("✅ Output language updated via recorder settings: ") + code);
    } else {
      logger().warning(QStringLiteral("⚠️ Failed to update output language: %1")
                           .arg(status ? QString::number(*status) : QStringLiteral("the stored settings did not read")));
    }
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Error updating output language via recorder settings: ") + failureText());
  }
  if (!self || generation != generation_) co_return;
  setStatus(outcome);
}

QCoro::Task<> SettingsProvider::loadNotificationSettings() {
  if (isNotificationSettingsLoaded_) co_return;
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  // Kept apart from the member until both reads are done, so that the two toggles change together
  // under one notice. Empty means that the service gave no usable value.
  std::optional<bool> push;
  try {
    auto reading = send(rest(), "GET", kNotificationsPath, std::nullopt, std::nullopt);
    const ApiResponse response = co_await reading;
    if (succeeded(response)) {
      const QJsonValue value =
          response.data.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("pushNotificationsEnabled"));
      if (value.isBool()) push = value.toBool();
    } else {
      logger().warning(QStringLiteral("⚠️ Failed to fetch push notification settings: %1").arg(response.statusCode));
    }
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Error fetching push notification settings"), failureText());
  }
  if (!self) co_return;
  // The alerts toggle lives in the recorder settings, not in the notifications answer, hence a
  // second read. It runs even when the first one failed.
  auto recorder = readRecorderSettings(std::nullopt);
  const std::optional<QJsonObject> stored = co_await recorder;
  if (!self || generation != generation_) co_return;
  // A toggle whose value was not read keeps what it has. A failed first read with {"emailAlerts":
  // false} in the second changes only the alerts.
  if (push) pushNotificationsEnabled_ = *push;
  if (stored) {
    const QJsonValue alerts = stored->value(kOtherSettings).toObject().value(QStringLiteral("emailAlerts"));
    if (alerts.isBool()) emailAlerts_ = alerts.toBool();
  }
  // Set even when one or both reads brought nothing, so later calls return at once and the toggles
  // keep their present values until reset() clears the flag.
  isNotificationSettingsLoaded_ = true;
  emit changed();
}

QCoro::Task<> SettingsProvider::setPushNotificationsEnabled(bool enabled) {
  // Drops a call that repeats the shown value while an update is running. With no update running,
  // the same value is still sent.
  if (isUpdatingPushNotifications_ && enabled == pushNotificationsEnabled_) co_return;
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  // What the toggle returns to if the service does not accept the change.
  const bool previous = pushNotificationsEnabled_;
  isUpdatingPushNotifications_ = true;
  emit changed();
  // Captures by reference locals that live in the coroutine's frame, so it stays usable across the
  // waits. The pointer is tested before the generation is read through it.
  const auto live = [&] { return self && generation == self->generation_; };
  try {
    if (enabled) {
      logger().info(QStringLiteral("🔐 Checking notification permissions before enabling"));
      FirebaseMessagingService* push = services_.push;
      // Denied is the starting point, so without a messaging service enabling ends at the refusal
      // below. Turning notifications off skips this block and needs no permission.
      NotificationAuthorizationStatus permission = NotificationAuthorizationStatus::denied;
      if (push) {
        auto asking = push->getNotificationSettings();
        permission = (co_await asking).authorizationStatus;
      } else {
        logger().warning(QStringLiteral("⚠️ No push messaging service to ask"));
      }
      const auto granted = [](NotificationAuthorizationStatus s) {
        return s == NotificationAuthorizationStatus::authorized || s == NotificationAuthorizationStatus::provisional;
      };
      // The user is asked only if the present state does not already allow it; a provisional
      // permission counts as granted and brings no prompt.
      if (push && !granted(permission)) {
        logger().info(QStringLiteral("🔔 Requesting notification permission from user"));
        auto requesting = push->requestPermission();
        permission = co_await requesting;
      }
      // The permission calls can stay open for a long time, so the provider and the session are
      // checked again before members are touched.
      if (!live()) co_return;
      if (!granted(permission)) {
        logger().warning(QStringLiteral("⚠️ User denied notification permission"));
        // The toggle has not moved yet at this point, so only the busy flag needs clearing and
        // nothing was sent to the service.
        isUpdatingPushNotifications_ = false;
        emit changed();
        co_return;
      }
      logger().info(QStringLiteral("✅ Notification permission granted"));
    }
    // Shown before the service answers, so the switch responds at once; the catch block below
    // takes it back if the request fails.
    pushNotificationsEnabled_ = enabled;
    emit changed();
    auto posting = send(rest(), "POST", kNotificationsPath, QJsonObject{{"pushNotificationsEnabled", enabled}},
                        std::nullopt);
    const ApiResponse response = co_await posting;
    // Thrown to reach the catch block below, so that a refusal and a network failure share the
    // same rollback.
    if (!succeeded(response)) throw ApiException(QStringLiteral("Failed to update push notification preference"),
                                                 response.statusCode);
    logger().info(QStringLiteral("✅ Push notification preference updated: %1").arg(enabled ? "true" : "false"));
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Failed to update push notification preference"), failureText());
    if (live()) pushNotificationsEnabled_ = previous;
  }
  // When a reset came in between, it has already cleared the busy flag, and writing here could
  // disturb an update of the new session.
  if (!live()) co_return;
  isUpdatingPushNotifications_ = false;
  emit changed();
}

QCoro::Task<> SettingsProvider::setEmailAlertsEnabled(bool enabled) {
  if (isUpdatingEmailAlerts_ && enabled == emailAlerts_) co_return;
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  const bool previous = emailAlerts_;
  // No permission is involved here, so the toggle moves at once, before the first wait, and goes
  // back to `previous` on failure.
  emailAlerts_ = enabled;
  isUpdatingEmailAlerts_ = true;
  emit changed();
  const auto live = [&] { return self && generation == self->generation_; };
  try {
    auto posting = postMergedRecorderSettings(QJsonObject{{"emailAlerts", enabled}}, std::nullopt);
    const std::optional<int> status = co_await posting;
    // Covers an empty status too: if the stored settings could not be read, nothing was posted and
    // the toggle has to go back.
    if (status != 200) throw ApiException(QStringLiteral("Failed to update email alerts preference"), status);
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Failed to update email alerts preference"), failureText());
    if (live()) emailAlerts_ = previous;
  }
  if (!live()) co_return;
  isUpdatingEmailAlerts_ = false;
  emit changed();
}

QCoro::Task<> SettingsProvider::updateUserProfile(QString name) {
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  setStatus(SettingsStatus::pending);
  // Stays empty when the request throws, which the comparison with 200 below then treats as a
  // failure.
  std::optional<int> status;
  try {
    auto putting = send(rest(), "PUT", kProfilePath, QJsonObject{{"name", name}}, std::nullopt);
    status = (co_await putting).statusCode;
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Failed to update profile"), failureText());
  }
  if (!self || generation != generation_) co_return;
  // Judged by the status code alone, without the "success" field that updateAvatar asks for. The
  // name changes locally only after the service accepted it, and with no user present the outcome
  // is failed. The status is set directly so that name and status reach the views in one notice.
  if (status == 200 && user_) {
    user_->name = name;
    status_ = SettingsStatus::succeeded;
  } else {
    status_ = SettingsStatus::failed;
  }
  emit changed();
}

// Expects the picture as plain base64 text with its type given separately, and sends the two as
// separate fields. An empty picture stands for removing the avatar.
QCoro::Task<> SettingsProvider::updateAvatar(QString picture, QString mimeType) {
  logger().info(QStringLiteral("📤 Updating user avatar"));
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  setStatus(SettingsStatus::pending);
  SettingsStatus outcome = SettingsStatus::failed;
  try {
    auto putting = send(rest(), "PUT", kProfilePath, QJsonObject{{"picture", picture}, {"pictureMime", mimeType}},
                        std::nullopt);
    const ApiResponse response = co_await putting;
    if (succeeded(response)) {
      outcome = SettingsStatus::succeeded;
      logger().info(QStringLiteral("✅ Avatar updated successfully"));
    } else {
      logger().warning(QStringLiteral("⚠️ Failed to update avatar: %1").arg(response.statusCode));
    }
  } catch (...) {
    logger().severe(QStringLiteral("❌ Error updating avatar"), failureText());
  }
  if (!self || generation != generation_) co_return;
  if (outcome == SettingsStatus::succeeded && user_) {
    // The stored form is a data URL made from both parts: "iVBORw0" with "image/png" becomes
    // "data:image/png;base64,iVBORw0". An empty picture is stored as an empty string, because a
    // prefix without data would look like an image.
    user_->picture = picture.isEmpty() ? QString() : QStringLiteral("data:%1;base64,%2").arg(mimeType, picture);
  }
  status_ = outcome;
  emit changed();
}

void SettingsProvider::makeUpdateStatusIdle() { setStatus(SettingsStatus::idle); }

// Unlike the setting updates, this one passes failures on after logging them, so the caller has to
// handle the exception. The shared status_ is not touched; the visible result is the user's
// deleteRequestedAt.
QCoro::Task<> SettingsProvider::scheduleAccountDeletion() {
  logger().info(QStringLiteral("📅 Scheduling account deletion"));
  QPointer<SettingsProvider> self(this);
  const quint64 generation = generation_;
  try {
    auto scheduling = auth().scheduleAccountDeletion();
    co_await scheduling;
  } catch (const ApiException&) {
    logger().warning(QStringLiteral("⚠️ Failed to schedule account deletion"), failureText());
    throw;
  } catch (...) {
    logger().severe(QStringLiteral("❌ Error scheduling account deletion"), failureText());
    throw;
  }
  // The request has succeeded by now; only the local mark is skipped when the session has changed,
  // so that the next user is not shown as leaving.
  if (!self || generation != generation_) co_return;
  // The time comes from this device's clock, not from the service's answer, and is written as
  // local time with milliseconds.
  if (user_) user_->deleteRequestedAt = Clock::current().now().toLocalTime().toString(Qt::ISODateWithMs);
  emit changed();
  logger().info(QStringLiteral("✅ Account deletion scheduled"));
}

// The history calls hand back the history's own task or forward directly. Their changes reach this
// holder's listeners through the connection made in the constructor, so nothing is emitted here.
QCoro::Task<> SettingsProvider::loadDictationHistory(bool force) { return history_.loadDictationHistory(force); }

QCoro::Task<> SettingsProvider::refreshDictationHistory() { return history_.refreshDictationHistory(); }

void SettingsProvider::addDictationToHistory(const QString& id, const QString& text) {
  history_.addDictationToHistory(id, text);
}

QCoro::Task<> SettingsProvider::updateDictationInHistory(QString id, QString text) {
  return history_.updateDictationInHistory(std::move(id), std::move(text));
}

// Replaces the whole map without sending a request: tags absent from `tags` are gone from the
// local user. With nobody signed in, nothing happens and no notice is sent.
void SettingsProvider::updateUserTagsLocally(const QMap<QString, QString>& tags) {
  if (!user_) return;
  logger().info(QStringLiteral("Updating user tags locally"));
  user_->tags = tags;
  emit changed();
  logger().fine(QStringLiteral("✅ User tags updated locally"));
}

}  // namespace app
