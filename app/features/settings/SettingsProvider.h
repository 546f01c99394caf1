#pragma once

#include "features/settings/DictationItem.h"
#include "services/UserSettingsSource.h"

#include <QList>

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

  // The cached dictation history, newest first.
  const QList<DictationItem>& dictationHistory() const { return dictationHistory_; }
  // A dictation just saved on the service goes to the head of the history
  // (empty title, the user as owner, created now); notifies.
  void addDictationToHistory(const QString& id, const QString& text);

  // "google" or "apple" while a social sign-in runs.
  std::optional<QString> pendingSignUpMethod;

 signals:
  void changed();

 private:
  std::optional<UserSettings> user_;
  QList<DictationItem> dictationHistory_;
};

}  // namespace app
