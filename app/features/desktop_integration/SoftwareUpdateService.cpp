/*
 * Links the runner's software updater to a Qt signal. `initialize` stores the channel in one
 * process-wide holder and registers `handleNativeCall`; until then, set-up and checks return
 * without calling the runner. A check publishes `checking` and sends the request, and its outcome
 * arrives later as a separate call from the runner, which `handleNativeCall` turns into the next
 * state. `start` chains these steps for launch.
 */
#include "features/desktop_integration/SoftwareUpdateService.h"

#include "engine/ChannelArguments.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/SoftwareUpdaterChannel.h"
#include "services/DistributionConfig.h"
#include "utils/Logger.h"

#include <memory>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SoftwareUpdateService"));
  return log;
}

// Both members are set together and cleared together. `messenger` remembers where the handler was
// registered, so that a later `initialize` can remove it there.
struct Held {
  std::unique_ptr<SoftwareUpdaterChannel> channel;
  const engine::BinaryMessenger::Endpoint* messenger = nullptr;
};

Held& held() {
  static Held value;
  return value;
}

// "releaseNotesURL" may be absent or null; the two versions must be texts.
bool isValidUpdateReport(const QVariant& arguments) {
  const engine::ChannelArguments args(arguments);
  // Both versions are required: a report with "version" but no "displayVersion" is rejected, even
  // though only the display version is published.
  if (!args.isMap() || !args.string(QStringLiteral("version")) || !args.string(QStringLiteral("displayVersion"))) {
    return false;
  }
  const QVariant notes = args.map().value(QStringLiteral("releaseNotesURL"));
  return !notes.isValid() || notes.isNull() || args.string(QStringLiteral("releaseNotesURL"));
}

}  // namespace

SoftwareUpdateService& SoftwareUpdateService::instance() {
  // Never deleted, so no destructor runs at exit and references handed out earlier stay valid.
  static SoftwareUpdateService* service = new SoftwareUpdateService;  // lives until the process ends
  return *service;
}

void SoftwareUpdateService::publish(SoftwareUpdateState state, const QString& detail) {
  emit stateChanged(state, detail);
}

void SoftwareUpdateService::initialize(const engine::BinaryMessenger::Endpoint* messenger) {
  Held& h = held();
  // Covers a change to another messenger and to null. For an unchanged messenger the handler is
  // simply set again below.
  if (h.messenger && h.messenger != messenger) {
    engine::MethodChannel(*h.messenger, QLatin1String(engine::channels::kSoftwareUpdater)).setMethodCallHandler({});
  }
  // Cleared before the early returns, so that `isInitialized` is false after a null messenger or
  // on a build that is not direct.
  h.channel.reset();
  h.messenger = nullptr;
  if (!messenger) return;
  if (!DistributionConfig::isDirect()) {
    logger().info(QStringLiteral("ℹ️ Software updates are not available on this build - skipping set-up"));
    return;
  }
  h.messenger = messenger;
  h.channel = std::make_unique<SoftwareUpdaterChannel>(*messenger);
  // The handler is a static function, so it depends on no object's lifetime; the state it needs
  // comes from `instance()`.
  engine::MethodChannel(*messenger, QLatin1String(engine::channels::kSoftwareUpdater))
      .setMethodCallHandler(&SoftwareUpdateService::handleNativeCall);
  logger().info(QStringLiteral("✅ Software update service initialized"));
}

ClockTimer SoftwareUpdateService::start(const engine::BinaryMessenger::Endpoint* messenger,
                                       const std::optional<QString>& feedUrl, int checkIntervalSeconds) {
  if (!DistributionConfig::isDirect()) return {};
  initialize(messenger);
  // Without a feed the channel and handler stay registered, so checks can still be asked for; only
  // the updater's set-up and the timed check are left out.
  if (!feedUrl || feedUrl->isEmpty()) return {};
  // A QCoro task starts running when called and goes on after its returned object is dropped, so
  // the set-up request is sent before the timer below is started. The coroutine takes the URL by
  // value because it still logs it after this function has returned.
  initializeUpdater(*feedUrl, checkIntervalSeconds);
  // The check looks at the held channel when the timer fires, so if the channel was dropped within
  // the 5 s it ends as `skipped`.
  return Clock::current().singleShot(kBackgroundCheckDelay, [] { checkForUpdatesInBackground(); });
}

bool SoftwareUpdateService::isInitialized() { return held().channel != nullptr; }

QCoro::Task<> SoftwareUpdateService::initializeUpdater(QString feedUrl, int checkIntervalSeconds) {
  if (!held().channel) co_return;
  auto call = held().channel->initialize({feedUrl, checkIntervalSeconds});
  const NativeAck reply = co_await call;
  if (reply.isSuccess()) {
    logger().info(QStringLiteral("✅ Software updater initialized with feed %1, interval %2s").arg(feedUrl).arg(checkIntervalSeconds));
  } else if (reply.isError()) {
    logger().warning(QStringLiteral("⚠️ Failed to initialize the software updater: ") + reply.failureText());
  }
}

QCoro::Task<SoftwareUpdateService::CheckResult> SoftwareUpdateService::checkForUpdates() {
  auto checking = check(false);
  co_return co_await checking;
}

QCoro::Task<SoftwareUpdateService::CheckResult> SoftwareUpdateService::checkForUpdatesInBackground() {
  auto checking = check(true);
  co_return co_await checking;
}

QCoro::Task<SoftwareUpdateService::CheckResult> SoftwareUpdateService::check(bool background) {
  // A skipped check publishes nothing, so listeners don't see a `checking` that no report would
  // follow.
  if (!held().channel || !DistributionConfig::isDirect()) co_return CheckResult{};
  // Published before the request goes out, so that a report arriving during the wait comes after
  // `checking` and isn't overwritten by it.
  instance().publish(SoftwareUpdateState::checking);
  auto call = background ? held().channel->checkForUpdatesInBackground() : held().channel->checkForUpdates();
  const NativeAck reply = co_await call;
  if (reply.isNotImplemented()) co_return CheckResult{CheckOutcome::notImplemented, {}};
  if (reply.isError()) {
    logger().warning((background ? QStringLiteral("Failed to check for updates in background: ")
                                 : QStringLiteral("Failed to check for updates: ")) +
                     reply.failureText());
    // After a refusal no report is expected, so the state is taken back from `checking` here.
    instance().publish(SoftwareUpdateState::idle);
    co_return CheckResult{CheckOutcome::refused, reply.failureText()};
  }
  co_return CheckResult{CheckOutcome::taken, {}};
}

void SoftwareUpdateService::handleNativeCall(const engine::MethodCall& call, const engine::MethodResult& result) {
  const QString& method = call.method;
  if (method == QLatin1String("updaterDidFindValidUpdate")) {
    if (!isValidUpdateReport(call.arguments)) {
      logger().warning(QStringLiteral("⚠️ Malformed update report from the updater"));
      // Answers with an error and returns, because falling through would answer the same call a
      // second time with success.
      result.error(QStringLiteral("INVALID_ARGUMENTS"),
                   QStringLiteral("updaterDidFindValidUpdate requires {version: String, displayVersion: String}"));
      return;
    }
    const engine::ChannelArguments args(call.arguments);
    // The dereference relies on `isValidUpdateReport` having found a text under "displayVersion".
    instance().publish(SoftwareUpdateState::updateFound, *args.string(QStringLiteral("displayVersion")));
  } else if (method == QLatin1String("updaterDidNotFindUpdate")) {
    instance().publish(SoftwareUpdateState::upToDate);
  } else if (method == QLatin1String("updaterWillRelaunchApplication")) {
    instance().publish(SoftwareUpdateState::installing);
  } else if (method == QLatin1String("updaterFailed")) {
    const engine::ChannelArguments args(call.arguments);
    // A failure report without a usable "error" text is still published, with this fallback as its
    // detail.
    const QString error = args.string(QStringLiteral("error")).value_or(QStringLiteral("Unknown error"));
    logger().warning(QStringLiteral("⚠️ Software updater failed"), error);
    instance().publish(SoftwareUpdateState::error, error);
  } else {
    logger().warning(QStringLiteral("Unknown native call: ") + method);
  }
  // The one answer for every call except a malformed report; an unknown method is logged and then
  // acknowledged here too.
  result.success();
}

}  // namespace app
