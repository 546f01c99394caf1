#pragma once

#include "services/ApiHttpClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <optional>
#include <vector>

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

  // Runs once; later calls return at once. The local copy is active as soon
  // as the call is made; the task ends once the published copy was tried.
  QCoro::Task<> initialize(QString documentUrl);
  // The first half of initialize(), for a start-up that fetches later: the
  // local copy becomes active at once, and readers of initialized() wait for
  // the published copy that a later initialize() fetches.
  void prepare(QString documentUrl);
  bool isInitialized() const { return initialized_; }
  // Prepared, and the published copy not yet asked for.
  bool isFetchPending() const { return prepared_ && !fetchStarted_; }

  // Awaits the end of a running initialize(): for readers that must see the
  // published copy. Ready at once when none runs.
  struct Initialized {
    RemoteConfigService& service;
    bool await_ready() const noexcept { return service.initialized_ || !service.initializing_; }
    void await_suspend(std::coroutine_handle<> waiter) { service.waiters_.push_back(waiter); }
    void await_resume() const noexcept {}
  };
  Initialized initialized() { return Initialized{*this}; }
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
  bool prepared_ = false;
  bool fetchStarted_ = false;
  bool initialized_ = false;
  bool initializing_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace app
