#pragma once

#include "services/UserSettingsSource.h"

#include <QObject>
#include <QString>

#include <optional>

namespace app {

// The settings state holder: for now only the signed-in user and the social
// sign-up method waiting to be reported; the settings screens grow it.
class SettingsProvider : public QObject, public UserSettingsSource {
  Q_OBJECT

 public:
  explicit SettingsProvider(QObject* parent = nullptr);

  const std::optional<UserSettings>& user() const override { return user_; }
  // Stores the user of the initial data, notifies and identifies the user to product analytics.
  void setUserSettings(const UserSettings& user);
  // Replaces the user's tags after they were stored on the service (sends
  // nothing) and notifies; without a user it does nothing.
  void updateUserTagsLocally(const QMap<QString, QString>& tags);

  // "google" or "apple" while a social sign-in runs.
  std::optional<QString> pendingSignUpMethod;

 signals:
  void changed();

 private:
  std::optional<UserSettings> user_;
};

}  // namespace app
