#pragma once

#include "runner/support/RunnerLog.h"

#include "engine/MethodChannel.h"
#include "platform/updater/SoftwareUpdater.h"
#include "timing/ClockTimer.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace runner {

// The runner's side of the software-update conversation: answers the app's
// calls on the updater channel, owns the updater once initialize made it,
// tells it which feed to read, and reports its findings and failures back on
// the same channel. A failure that looks like a transient first-run error is
// retried once per process, 5 s later, without telling the app.
// Thread: main thread; answers that need the updater, and every report, come
// one main-loop turn later.
class UpdaterBridge : public platform::updater::SoftwareUpdaterDelegate {
 public:
  using UpdaterFactory = std::function<std::unique_ptr<platform::updater::SoftwareUpdater>(
      platform::updater::SoftwareUpdaterDelegate& delegate)>;
  struct Options {
    UpdaterFactory makeUpdater;
    // Tests only: an http feed on a loopback host is accepted too.
    bool allowLoopbackHttp = false;
  };

  UpdaterBridge(const engine::BinaryMessenger::Endpoint& messenger, Options options);
  ~UpdaterBridge() override;

  // Refers to the channel without owning it.
  std::optional<engine::MethodChannel> channel;

  static bool isTransientFirstRunError(const platform::updater::UpdateError& error);

  // The updater's questions and reports.
  std::optional<QUrl> feedURL() const override { return feedURL_; }
  void didFindValidUpdate(const platform::updater::AppcastItem& item) override;
  void didNotFindUpdate() override;
  void didStageUpdate(const platform::updater::StagedUpdate& update) override;
  void didAbortWithError(const platform::updater::UpdateError& error) override;

 private:
  void handle(const engine::MethodCall& call, const engine::MethodResult& result);
  void handleInitialize(const engine::MethodCall& call, const engine::MethodResult& result);
  // Runs `work` one main-loop turn later, unless the bridge is gone by then.
  void queue(std::function<void()> work);
  void report(const QString& method, const QVariant& arguments);

  Options options_;
  std::unique_ptr<platform::updater::SoftwareUpdater> updaterController_;
  std::optional<QUrl> feedURL_;
  bool hasRetriedAfterTransientError_ = false;
  UnifiedLogger log_;
  timing::ClockTimer retryTimer_;
  QObject queueContext_;  // queued work goes with the bridge
  std::shared_ptr<UpdaterBridge*> self_;
};

}  // namespace runner
