#pragma once

#include "features/dictation/DictationHistory.h"
#include "features/dictation/DictationSettings.h"
#include "features/settings/SettingsStatus.h"
#include "services/UserSettingsSource.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class AuthService;
class DictationService;
class FirebaseMessagingService;
class Preferences;

// The signed-in user's account and settings: the user record, the outcome of
// the last settings write, the two notification toggles, and the dictation
// history's holder, whose changes it passes on as its own. Reads and writes the service's settings; shows nothing itself:
// failures are logged and reported through the fields. UI thread only; one
// instance for the process, emptied by reset() at sign-out.
class SettingsProvider : public QObject, public UserSettingsSource, public DictationSettings {
  Q_OBJECT

 public:
  struct Services {
    ApiClient& rest;
    AuthService* auth = nullptr;                // none: one of its own over `rest`, made at first use
    DictationService* dictation = nullptr;      // none: one of its own over `rest`, made at first use
    FirebaseMessagingService* push = nullptr;   // none: push notifications cannot be turned on (logged)
    Preferences* preferences = nullptr;         // the languages kept for the screens; none: its own, in memory
    // The completed-registration report; the advertising events by default.
    std::function<QCoro::Task<>()> trackRegistration;
  };

  static constexpr std::chrono::seconds kOutputLanguageReadLimit{5};
  static constexpr std::chrono::seconds kOutputLanguageWriteLimit{10};
  // The named values of updateRecorderSettings: the outer optional says
  // whether the key was passed, the inner one may be null (none chosen).
  using NamedValue = std::optional<std::optional<QString>>;

  explicit SettingsProvider(Services services, QObject* parent = nullptr);
  ~SettingsProvider() override;

  SettingsStatus status() const { return status_; }
  const std::optional<UserSettings>& user() const override { return user_; }
  DictationHistory& dictationHistoryHolder() { return history_; }
  const QList<DictationItem>& dictationHistory() const { return history_.dictationHistory(); }
  bool isDictationHistoryLoaded() const { return history_.isDictationHistoryLoaded(); }
  bool isLoadingDictationHistory() const { return history_.isLoadingDictationHistory(); }
  bool isNotificationSettingsLoaded() const { return isNotificationSettingsLoaded_; }
  bool pushNotificationsEnabled() const { return pushNotificationsEnabled_; }
  bool emailAlerts() const { return emailAlerts_; }
  bool isUpdatingPushNotifications() const { return isUpdatingPushNotifications_; }
  bool isUpdatingEmailAlerts() const { return isUpdatingEmailAlerts_; }
  bool hasTrackedRegistration() const { return hasTrackedRegistration_; }

  // Lower-case name of the social provider a sign-in has just started with;
  // written by the sign-in holder, cleared by the registration report.
  std::optional<QString> pendingSignUpMethod;

  // Stores the user, notifies, identifies the user to analytics and makes
  // the registration report of a new social sign-up (once per process).
  void setUserSettings(const UserSettings& user);
  // Sign-out: every field back to its value at creation, so the next account
  // sees nothing of this one.
  void reset();

  // GET /settings/recorder: the "data" object, or none. Never raises.
  QCoro::Task<std::optional<QJsonObject>> fetchRecorderSettings();
  // Posts the stored recorder object with the passed key(s) of
  // "otherSettings" set; status pending, then succeeded or failed.
  QCoro::Task<> updateRecorderSettings(NamedValue defaultTranscriptionLanguage, NamedValue outputLanguage = {});
  // The direct route, then the recorder settings, each within 5 s; "en"
  // when neither knows. Never raises.
  QCoro::Task<QString> fetchOutputLanguage() override;
  // The direct route, else the recorder settings, each request within 10 s.
  QCoro::Task<> updateOutputLanguage(QString code);
  // Reads both toggles once in the holder's life, whatever the outcome.
  QCoro::Task<> loadNotificationSettings();
  QCoro::Task<> setPushNotificationsEnabled(bool enabled);
  QCoro::Task<> setEmailAlertsEnabled(bool enabled);
  QCoro::Task<> updateUserProfile(QString name);
  // Base64 picture and its mime type; two empty texts remove the picture.
  QCoro::Task<> updateAvatar(QString picture, QString mimeType);
  void makeUpdateStatusIdle();
  // Raises the service's failure; the user is unchanged then.
  QCoro::Task<> scheduleAccountDeletion();

  // The history holder's operations (DictationHistory says what each does).
  QCoro::Task<> loadDictationHistory(bool force = false);
  QCoro::Task<> refreshDictationHistory();
  void addDictationToHistory(const QString& id, const QString& text) override;
  QCoro::Task<> updateDictationInHistory(QString id, QString text) override;
  void updateUserTagsLocally(const QMap<QString, QString>& tags);

  // The body POST /settings/recorder takes: the five groups of `stored` (a
  // missing one with its default), "otherSettings" with `changes` set.
  static QJsonObject mergedRecorderSettings(const QJsonObject& stored, const QJsonObject& changes);
  // Where the language screens keep the chosen languages for a read that fails.
  Preferences& preferences();

 signals:
  void changed();

 private:
  ApiClient& rest();
  AuthService& auth();
  DictationService& dictation();
  QCoro::Task<std::optional<QJsonObject>> readRecorderSettings(std::optional<std::chrono::milliseconds> limit);
  // Reads the stored object and posts it merged with `changes`; the POST's
  // status, or none when the read failed (then nothing is posted).
  QCoro::Task<std::optional<int>> postMergedRecorderSettings(QJsonObject changes,
                                                             std::optional<std::chrono::milliseconds> limit);
  QCoro::Task<> trackRegistrationIfNew();
  void setStatus(SettingsStatus status);

  Services services_;
  std::unique_ptr<AuthService> ownAuth_;
  std::unique_ptr<DictationService> ownDictation_;
  std::unique_ptr<Preferences> ownPreferences_;

  SettingsStatus status_ = SettingsStatus::idle;
  std::optional<UserSettings> user_;
  DictationHistory history_;
  bool isNotificationSettingsLoaded_ = false;
  bool pushNotificationsEnabled_ = true;
  bool emailAlerts_ = true;
  bool isUpdatingPushNotifications_ = false;
  bool isUpdatingEmailAlerts_ = false;
  bool hasTrackedRegistration_ = false;
  // Bumped by reset(): an operation that started for the previous account
  // leaves the fields alone when it ends.
  quint64 generation_ = 0;
};

}  // namespace app
