#pragma once

#include "services/ApiHttpClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// The active copy of the operators' JSON document: the asset copy (or a
// built-in one), replaced by the published copy unless that one is older.
class RemoteConfigService {
 public:
  static constexpr const char* kAssetPath = ":/remote-config/default.json";
  // Start-up waits for the published copy; a slow store must not hold it up.
  static constexpr std::chrono::milliseconds kFetchTimeout{5000};

  static RemoteConfigService& instance();
  explicit RemoteConfigService(QString assetPath = QString::fromLatin1(kAssetPath));

  // Runs once; later calls return at once.
  QCoro::Task<> initialize(QString documentUrl);
  // True when the published copy became the active one.
  QCoro::Task<bool> fetchRemoteConfig();

  // The getters throw std::invalid_argument for a value of the wrong type.
  std::optional<QString> version() const;
  std::optional<QJsonObject> features() const;
  std::optional<QJsonObject> updateNotification() const;
  bool showOnboarding() const;
  bool onboardingDismissable() const;

  // The version rule: whether `published` replaces `active`.
  static bool shouldUsePublished(const std::optional<QJsonObject>& active, const QJsonObject& published);

 private:
  void loadLocalCopy();

  QString assetPath_;
  QString documentUrl_;
  ApiHttpClient http_;
  std::optional<QJsonObject> document_;
  bool initialized_ = false;
};

}  // namespace app
