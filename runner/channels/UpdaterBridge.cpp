/*
 * Connects the app's updater channel to a software updater that is created on demand. A call is
 * checked at once, and the part that needs the updater is queued on the main loop; initialize has
 * to come first, as it stores the feed URL and queues the creation and start of the updater. In
 * the other direction the updater calls the delegate methods, which log and queue a report to the
 * app. Queued work, the retry timer and the channel handler share the bridge's state, so each is
 * tied to its lifetime.
 */
#include "runner/channels/UpdaterBridge.h"

#include "runner/channels/ChannelArguments.h"

#include "engine/ChannelNames.h"
#include "timing/Clock.h"

#include <QFileDevice>

#include <cerrno>

namespace runner {

namespace {

using platform::updater::UpdateError;

const QString kNotInitializedMessage =
    QStringLiteral("The updater has not been initialized. Call initialize first.");

// The words may stand in any order and inside longer words; the comparison is case-sensitive, so
// the caller passes lower-cased text.
bool containsAll(const QString& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (!text.contains(QLatin1String(word))) return false;
  }
  return true;
}

}  // namespace

UpdaterBridge::UpdaterBridge(const engine::BinaryMessenger::Endpoint& messenger, Options options)
    : options_(std::move(options)),
      log_(QString::fromLatin1(kRunnerLogSubsystem), QStringLiteral("UpdaterBridge")),
      self_(std::make_shared<UpdaterBridge*>(this)) {
  engine::MethodChannel ch(messenger, QString::fromLatin1(engine::channels::kSoftwareUpdater));
  // The handler can outlive the bridge, so it holds a weak pointer to self_ and not the bridge
  // itself. self_ points at the bridge without owning it: a successful lock says the bridge is
  // there, but does not keep it alive.
  std::weak_ptr<UpdaterBridge*> weak = self_;
  ch.setMethodCallHandler([weak](const engine::MethodCall& call, const engine::MethodResult& result) {
    auto strong = weak.lock();
    if (!strong) {
      result.error(QStringLiteral("BRIDGE_DEALLOCATED"), QStringLiteral("UpdaterBridge was deallocated"));
      return;
    }
    (*strong)->handle(call, result);
  });
  channel = ch;
  log_.info(QStringLiteral("Updater channel registered"));
}

// Members are destroyed in reverse order of declaration: self_ first, so later calls get
// BRIDGE_DEALLOCATED, then the queue context and the retry timer, and the updater after them.
// Moving these members changes that order.
UpdaterBridge::~UpdaterBridge() = default;

void UpdaterBridge::queue(std::function<void()> work) {
  // The queued connection makes the work wait for the event loop even when called on the same
  // thread. Qt discards calls still pending for a destroyed context object, which is why queued
  // lambdas may capture the bridge.
  QMetaObject::invokeMethod(&queueContext_, std::move(work), Qt::QueuedConnection);
}

void UpdaterBridge::handle(const engine::MethodCall& call, const engine::MethodResult& result) {
  const QString& method = call.method;
  if (method == QLatin1String("initialize")) {
    handleInitialize(call, result);
    return;
  }
  // This list must match the branches in the queued lambda below: a name added here alone would
  // fall into its last branch and be answered with the last check date.
  const bool known = method == QLatin1String("checkForUpdates") || method == QLatin1String("checkForUpdatesInBackground") ||
                     method == QLatin1String("setAutomaticChecks") || method == QLatin1String("getAutomaticChecks") ||
                     method == QLatin1String("canCheckForUpdates") || method == QLatin1String("getLastUpdateCheckDate");
  if (!known) {
    result.notImplemented();
    return;
  }
  // The argument is read before the updater is looked for, so a bad setAutomaticChecks gets
  // INVALID_ARGUMENTS even before initialize.
  std::optional<bool> enabled;
  if (method == QLatin1String("setAutomaticChecks")) {
    enabled = boolArgument(call.arguments, "enabled");
    if (!enabled) {
      result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("setAutomaticChecks requires a bool argument"));
      return;
    }
  }
  // Since initialize creates the updater in queued work, a call handled in the same loop turn as
  // initialize, before that work has run, is still refused here.
  if (!updaterController_) {
    result.error(QStringLiteral("NOT_INITIALIZED"), kNotInitializedMessage);
    return;
  }
  queue([this, method, enabled, result] {
    // A failed start may have cleared the updater in between.
    auto* updater = updaterController_.get();
    if (!updater) {
      result.error(QStringLiteral("NOT_INITIALIZED"), kNotInitializedMessage);
      return;
    }
    if (method == QLatin1String("checkForUpdates")) {
      updater->checkForUpdates();
      log_.info(QStringLiteral("User-initiated update check started"));
      result.success();
    } else if (method == QLatin1String("checkForUpdatesInBackground")) {
      updater->checkForUpdatesInBackground();
      log_.info(QStringLiteral("Background update check started"));
      result.success();
    } else if (method == QLatin1String("setAutomaticChecks")) {
      updater->setAutomaticallyChecksForUpdates(*enabled);
      log_.info(QStringLiteral("Automatic update checks set to: %1").arg(*enabled ? 1 : 0));
      result.success();
    } else if (method == QLatin1String("getAutomaticChecks")) {
      result.success(updater->automaticallyChecksForUpdates());
    } else if (method == QLatin1String("canCheckForUpdates")) {
      result.success(updater->canCheckForUpdates());
    } else {
      const auto last = updater->lastUpdateCheckDate();
      // The date goes out as ISO 8601 text in UTC, or as null when the updater has no last check.
      result.success(last ? QVariant(last->toUTC().toString(Qt::ISODate)) : QVariant());
    }
  });
}

void UpdaterBridge::handleInitialize(const engine::MethodCall& call, const engine::MethodResult& result) {
  const auto text = textArgument(call.arguments, "feedURL");
  if (!text) {
    result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("initialize requires {feedURL: String}"));
    return;
  }
  const QUrl url(*text, QUrl::StrictMode);
  // Strict parsing still accepts relative addresses, so scheme and host are required separately:
  // "feed.xml" parses but has neither.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    result.error(QStringLiteral("INVALID_URL"), QStringLiteral("feedURL is not a valid URL: ") + *text);
    return;
  }
  // Only a feed that cannot be altered on the way is read.
  if (!platform::updater::SoftwareUpdater::isAllowedURL(url, options_.allowLoopbackHttp)) {
    result.error(QStringLiteral("INVALID_URL"), QStringLiteral("feedURL must be an https URL: ") + *text);
    return;
  }
  // Stored before the work is queued, so that feedURL() already has a value when the updater is
  // created and started.
  feedURL_ = url;
  auto interval = mapArgument(call.arguments, "checkInterval", QMetaType::LongLong);
  // An integer may arrive in either width, so the 32-bit type is tried when the 64-bit one does
  // not match. An interval of neither type is ignored and does not fail the call.
  if (!interval) interval = mapArgument(call.arguments, "checkInterval", QMetaType::Int);
  const std::optional<qint64> checkInterval = interval ? std::optional<qint64>(interval->toLongLong()) : std::nullopt;

  queue([this, checkInterval, result] {
    // Tested inside the queued work, so of two initialize calls in a row the second finds the
    // updater made by the first. It answers success and leaves that updater and its interval
    // alone.
    if (updaterController_) {
      log_.error(QStringLiteral("Updater already initialized; skipping re-initialization"));
      result.success();
      return;
    }
    updaterController_ = options_.makeUpdater(*this);
    // The interval is set before start; zero, a negative number or no value leaves the updater's
    // own interval in place.
    if (checkInterval && *checkInterval > 0) {
      updaterController_->setUpdateCheckInterval(std::chrono::seconds(*checkInterval));
      log_.info(QStringLiteral("Update check interval set to %1s").arg(*checkInterval));
    }
    if (const auto failure = updaterController_->start()) {
      log_.error(QStringLiteral("Failed to start the updater: ") + failure->description);
      result.error(QStringLiteral("START_FAILED"), QStringLiteral("Failed to start the updater: ") + failure->description);
      // Cleared so that a later initialize can try again; calls queued in the meantime find no
      // updater and answer NOT_INITIALIZED.
      updaterController_.reset();
      return;
    }
    log_.info(QStringLiteral("Updater started with feed URL: ") + feedURL_->toString());
    result.success();
  });
}

void UpdaterBridge::report(const QString& method, const QVariant& arguments) {
  queue([this, method, arguments] {
    if (channel) channel->invokeMethod(method, arguments);
  });
}

void UpdaterBridge::didFindValidUpdate(const platform::updater::AppcastItem& item) {
  log_.info(QStringLiteral("Update found: version %1, display %2").arg(item.version, item.displayVersion));
  QVariantMap arguments{{"version", item.version}, {"displayVersion", item.displayVersion}};
  if (item.releaseNotesURL) arguments.insert(QStringLiteral("releaseNotesURL"), item.releaseNotesURL->toString());
  report(QStringLiteral("updaterDidFindValidUpdate"), arguments);
}

void UpdaterBridge::didNotFindUpdate() {
  log_.info(QStringLiteral("No update available"));
  report(QStringLiteral("updaterDidNotFindUpdate"), QVariant());
}

void UpdaterBridge::didStageUpdate(const platform::updater::StagedUpdate& update) {
  // Installed at the next start; nothing relaunches now, so the app hears nothing more.
  log_.info(QStringLiteral("Update %1 verified and staged for the next start").arg(update.version));
}

void UpdaterBridge::didAbortWithError(const UpdateError& error) {
  log_.error(QStringLiteral("Update failed: domain=%1 code=%2 — %3").arg(error.domain).arg(error.code).arg(error.description));
  // The flag is not set back, so a second transient error is reported like any other failure. The
  // first one returns without a report, and the app hears only what the retry leads to.
  if (!hasRetriedAfterTransientError_ && isTransientFirstRunError(error)) {
    hasRetriedAfterTransientError_ = true;
    log_.info(QStringLiteral("Transient first-run error detected — scheduling automatic retry in 5s"));
    retryTimer_ = timing::Clock::current().singleShot(std::chrono::milliseconds(5000), [this] {
      // Five seconds later the updater may be gone or unable to check; then the retry is dropped
      // with a log line and no report to the app.
      if (updaterController_ && updaterController_->canCheckForUpdates()) {
        log_.info(QStringLiteral("Retrying update check after transient error"));
        updaterController_->checkForUpdatesInBackground();
      } else {
        log_.error(QStringLiteral("Cannot retry: updater not ready"));
      }
    });
    return;
  }
  report(QStringLiteral("updaterFailed"), QVariantMap{{"error", error.description}});
}

// Goes from exact to loose: domain and code first, then words of the description, then the same
// tests on the underlying error. An outer error that matches nothing is therefore still transient
// if it wraps a POSIX EPERM.
bool UpdaterBridge::isTransientFirstRunError(const UpdateError& error) {
  using platform::updater::kUpdaterErrorDomain;
  if (error.domain == kUpdaterErrorDomain && error.code == 4012) return true;
  // The file-system refusals of a first run: no permission to write, operation not permitted.
  if (error.domain == platform::updater::kFileErrorDomain && error.code == QFileDevice::PermissionsError) return true;
  if (error.domain == platform::updater::kPosixErrorDomain && error.code == EPERM) return true;
  if (error.domain == kUpdaterErrorDomain && error.code == 4005) return true;
  // Lower-casing lets "Connection Invalidated" match, and the stem "modif" covers both "modify"
  // and "modification". "Timeout" matches the test below, but "timed out" does not.
  const QString text = error.description.toLower();
  if (containsAll(text, {"prevented", "modif"})) return true;
  if (containsAll(text, {"connection", "invalidated"})) return true;
  if (text.contains(QLatin1String("timeout"))) return true;
  if (containsAll(text, {"error occurred", "updater"})) return true;
  return error.underlying ? isTransientFirstRunError(*error.underlying) : false;
}

}  // namespace runner
