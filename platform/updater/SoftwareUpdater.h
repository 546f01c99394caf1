#pragma once

#include "platform/updater/Appcast.h"
#include "platform/updater/UpdateError.h"
#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace platform::updater {

// A release that was downloaded, verified and set aside for the next start.
struct StagedUpdate {
  QString version;
  QString displayVersion;
  QString packagePath;
};

// What the updater asks and tells its owner. Main thread.
class SoftwareUpdaterDelegate {
 public:
  virtual ~SoftwareUpdaterDelegate() = default;
  // The feed to read on each check; nothing when none is known.
  virtual std::optional<QUrl> feedURL() const = 0;
  virtual void didFindValidUpdate(const AppcastItem& item) = 0;
  virtual void didNotFindUpdate() = 0;
  // Found updates are downloaded, checked and staged; this one is ready.
  virtual void didStageUpdate(const StagedUpdate& update) { (void)update; }
  virtual void didAbortWithError(const UpdateError& error) = 0;
};

// Checks an appcast feed for a newer release, downloads its package, accepts
// it only with a valid Ed25519 signature of the configured public key, and
// stages it for the next start (nothing is replaced while the process runs).
// The feed is read within a cap; the package is written to the staging
// folder as it arrives, never past the length the feed gives, and checked
// there; each transfer has a whole deadline besides its idle time-out.
// Feeds and packages are fetched over https only; `allowLoopbackHttp` lets
// tests serve them from a loopback http service.
//
// Thread: main thread. Automatic checks run on the runner's clock.
class SoftwareUpdater : public QObject {
  Q_OBJECT

 public:
  struct Config {
    QString currentVersion;
    QString publicKey;  // base64 of the 32-byte Ed25519 key
    QString stagingDirectory;
    bool allowLoopbackHttp = false;
    std::chrono::milliseconds transferTimeout{30000};  // with no byte arriving
    // Whole deadlines, on the runner's clock.
    std::chrono::milliseconds feedDeadline{60000};
    std::chrono::milliseconds packageDeadline{30 * 60 * 1000};
  };
  // A feed is a few items: one larger than this is no feed.
  static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;

  SoftwareUpdater(Config config, SoftwareUpdaterDelegate& delegate);
  ~SoftwareUpdater() override;

  // Checks the configuration (signing key, staging folder) and begins the
  // automatic checks when they are on. Nothing when it runs.
  std::optional<UpdateError> start();

  // Both check now when a check can start; a user-initiated check is logged as such.
  void checkForUpdates();
  void checkForUpdatesInBackground();
  // Started and no check running.
  bool canCheckForUpdates() const { return started_ && !checking_; }

  bool automaticallyChecksForUpdates() const { return automaticChecks_; }
  void setAutomaticallyChecksForUpdates(bool enabled);
  std::chrono::seconds updateCheckInterval() const { return interval_; }
  void setUpdateCheckInterval(std::chrono::seconds interval);
  std::optional<QDateTime> lastUpdateCheckDate() const { return lastCheck_; }

  // https, or http to a loopback host when allowed.
  static bool isAllowedURL(const QUrl& url, bool allowLoopbackHttp);
  // The release staged in `stagingDirectory` by an earlier run, if any.
  static std::optional<StagedUpdate> stagedUpdate(const QString& stagingDirectory);

 private:
  QCoro::Task<> runCheck();
  QCoro::Task<std::optional<UpdateError>> download(const AppcastItem& item);
  void scheduleAutomaticChecks();

  Config config_;
  SoftwareUpdaterDelegate& delegate_;
  QByteArray publicKey_;
  // Shared with the checks in flight: a reply that finishes after the updater
  // went away still has its manager, which goes only after its signals.
  std::shared_ptr<QNetworkAccessManager> network_;
  bool started_ = false;
  bool checking_ = false;
  bool automaticChecks_ = false;
  std::chrono::seconds interval_{24 * 3600};
  std::optional<QDateTime> lastCheck_;
  timing::ClockTimer automaticTimer_;
};

}  // namespace platform::updater
