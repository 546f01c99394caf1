/*
 * Turns the links the app is opened with into navigation, a sign-in callback or a waiting token or
 * id. Share links found at launch are only stored, and the two handlePendingLinks methods take
 * them up later; links that come while the app runs act at once if the session allows. Screen
 * changes go through afterNextFrame, and counters drop steps that a newer link has overtaken. The
 * session's processing flag is raised for a share link and lowered when its screen or dialog calls
 * back.
 */
#include "features/deep_links/DeepLinkRouter.h"

#include "config.h"
#include "engine/LinkDispatcher.h"
#include "features/deep_links/DeepLinkParser.h"
#include "features/deep_links/LinkSession.h"
#include "widgets/navigation/RootNavigator.h"
#include "services/AuthCallbackRelay.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DeepLinkRouter"));
  return instance;
}

constexpr int kCloneShareToastMs = 5000;

QString callbackScheme() {
  try {
    return Config::callbackURLScheme();
  } catch (const std::exception&) {
    return Config::defaultValue(ConfigKey::callbackUrlScheme);  // before the configuration is read
  }
}

// Host and path of a link; its query and fragment may carry tokens.
void logShape(const QUrl& link, bool withScheme) {
  const QStringList segments = DeepLinkParser::pathSegments(link);
  if (withScheme) logger().fine(QStringLiteral("🔗 Link received - scheme: ") + link.scheme());
  logger().info(QStringLiteral("🔗 Link host: ") + link.host());
  logger().info(QStringLiteral("🔗 Link path segments: [") + segments.join(QStringLiteral(", ")) +
                QStringLiteral("] (") + QString::number(segments.size()) + QStringLiteral(")"));
}

}  // namespace

DeepLinkRouter::DeepLinkRouter(LinkSession& session, RootNavigator& navigator, AuthCallbackRelay& relay,
                               QObject* parent)
    : QObject(parent), session_(session), navigator_(navigator), relay_(relay) {
  // Connected for the router's whole life; waitingForSignIn_ decides whether a change matters.
  connect(&session_, &LinkSession::changed, this, &DeepLinkRouter::onSessionChanged);
}

DeepLinkRouter::~DeepLinkRouter() = default;

void DeepLinkRouter::setSharedFileHooks(SharedFileHooks hooks) { sharedFileHooks_ = std::move(hooks); }

void DeepLinkRouter::setSupportedShareHosts(QSet<QString> hosts) { supportedShareHosts_ = std::move(hosts); }

DeepLink DeepLinkRouter::classify(const QUrl& link) {
  // The host set is built for the first link and then reused, unless setSupportedShareHosts has
  // supplied one.
  if (!supportedShareHosts_) {
    QString web;
    try {
      web = Config::web();
    } catch (const std::exception&) {
      // Before the configuration only the fixed domains are known.
    }
    supportedShareHosts_ = DeepLinkParser::supportedShareHosts(web);
  }
  return DeepLinkParser::classify(link, *supportedShareHosts_);
}

void DeepLinkRouter::start(engine::LinkDispatcher& links) {
  logger().fine(QStringLiteral("🔗 Initializing app links"));
  try {
    // Connected before the initial links are looked at, because the early return below must still
    // leave later links handled.
    connect(&links, &engine::LinkDispatcher::linkReceived, this, &DeepLinkRouter::handleRunningLink);
    if (links.initialLinks().isEmpty()) {
      logger().fine(QStringLiteral("No initial link found."));
      return;
    }
    handleInitialLink(links.initialLinks().first());
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Failed to initialize app links"), QString::fromUtf8(e.what()));
  }
}

void DeepLinkRouter::handleInitialLink(const QString& text) {
  const QUrl link(text);
  logShape(link, false);
  const DeepLink kind = classify(link);
  // A case that returns has claimed the link; one that breaks goes on to the token check below
  // and, without a token, to the login screen.
  switch (kind.kind) {
    case DeepLinkKind::shareExtension:
      logger().info(QStringLiteral("📎 Initial share handler URI detected; letting ShareHandlerService handle payload"));
      return;
    case DeepLinkKind::cloneShare:
      if (pendingCloneShareToken_) break;  // the first one waits; a later one is read as any other link
      pendingCloneShareToken_ = kind.token;
      logger().info(QStringLiteral("📌 Stored pending clone-share token"));
      afterNextFrame([this] { session_.setDeepLinkProcessing(true); });
      return;
    case DeepLinkKind::sharedRecording:
      // Unlike the clone-share token above, a new id replaces one that is still waiting.
      pendingSharedId_ = kind.sharedId;
      logger().info(QStringLiteral("📌 Stored pending deep link ID: ") + kind.sharedId);
      afterNextFrame([this] { session_.setDeepLinkProcessing(true); });
      return;
    default:
      break;
  }
  if (DeepLinkParser::tokenOf(link)) {
    handleSignInLink(link, true);
    return;
  }
  logger().warning(QStringLiteral("⚠️ No token in link, redirecting to login"));
  navigateToLoginScreen();
}

void DeepLinkRouter::handleRunningLink(const QString& text) {
  const QUrl link(text);
  logShape(link, true);
  const DeepLink kind = classify(link);
  switch (kind.kind) {
    case DeepLinkKind::shareExtension:
      logger().info(QStringLiteral("📎 Share handler URI detected while app is running; native handler will process it"));
      return;
    case DeepLinkKind::cloneShare:
      setDeepLinkFlagIfContext();
      if (navigator_.context() && session_.status() == RequestStatus::succeeded) {
        // The user is already somewhere in the app, so the dialog opens over the current screen
        // and the navigation stack is kept.
        handleCloneShare(kind.token, false);
      } else if (navigator_.context() && session_.status() == RequestStatus::failed) {
        logger().warning(QStringLiteral("⚠️ Clone-share link received while not authenticated"));
        // The token must be stored for onSessionChanged to find: the listener flag alone carries
        // nothing.
        pendingCloneShareToken_ = kind.token;
        setupPendingDeepLinkAuthListener();
        showCloneShareAuthToast();
      } else {
        logger().info(QStringLiteral("📎 Clone-share token deferred — app still initializing"));
        // Status is neither succeeded nor failed, or there is no context yet. No listener is armed
        // here; the token waits for one of the handlePendingLinks methods.
        pendingCloneShareToken_ = kind.token;
      }
      return;
    case DeepLinkKind::sharedRecording:
      setDeepLinkFlagIfContext();
      handleSharedContent(kind.sharedId);
      return;
    default:
      handleSignInLink(link, false);
      return;
  }
}

void DeepLinkRouter::handleSignInLink(const QUrl& link, bool initial) {
  // A link is something any page or program can open: its token is never
  // taken as it stands. Only the callback of a sign-in that this app
  // started, carrying that sign-in's one-time state, may sign in, and only
  // when no session exists; the relay's sign-in checks the state.
  const bool isCallback =
      link.scheme().compare(callbackScheme(), Qt::CaseInsensitive) == 0 &&
      link.host().compare(QLatin1String("callback"), Qt::CaseInsensitive) == 0;
  const bool hasToken = DeepLinkParser::tokenOf(link).has_value();
  if (!isCallback && !hasToken) return;  // fits no form: ignored while running
  // Tested before the callback is considered, so even a well-formed callback cannot replace a
  // running session.
  if (session_.hasSession()) {
    logger().warning(QStringLiteral("⚠️ Ignoring a sign-in link: a session is already active"));
    return;
  }
  if (initial || !isCallback) {
    // The initial link can answer no sign-in: none has started yet.
    logger().warning(QStringLiteral("⚠️ Ignoring a sign-in link that no sign-in of this app asked for"));
    return;
  }
  logger().info(QStringLiteral("🔑 Sign-in callback handed to the pending sign-in"));
  // Passed on fully encoded, so that escaped characters in the parameters reach the relay
  // unchanged.
  relay_.deliver(link.toString(QUrl::FullyEncoded));
}

// Handles at most one waiting item per call, in the order clone-share token, shared id, shared
// file; the others keep waiting. It does not look at the session status, unlike
// handlePendingLinksAfterLoad, so call it only when the data is loaded.
void DeepLinkRouter::handlePendingLinksDataLoaded() {
  if (pendingCloneShareToken_) {
    logger().info(QStringLiteral("🎯 Handling pending clone-share (data already loaded)"));
    // The exchange empties the field before the token is used, so a second call cannot open the
    // same dialog again.
    const QString token = *std::exchange(pendingCloneShareToken_, std::nullopt);
    handleCloneShare(token, true);
  } else if (pendingSharedId_) {
    const QString id = *std::exchange(pendingSharedId_, std::nullopt);
    logger().info(QStringLiteral("🎯 Handling pending deep link (data already loaded): ") + id);
    handleSharedContent(id);
  } else {
    processWaitingSharedFile(QStringLiteral("📎 Processing pending share (data already loaded)"));
  }
}

void DeepLinkRouter::handlePendingLinksAfterLoad() {
  if (pendingCloneShareToken_) {
    if (session_.status() == RequestStatus::succeeded) {
      logger().info(QStringLiteral("🎯 Handling pending clone-share after app initialization"));
      const QString token = *std::exchange(pendingCloneShareToken_, std::nullopt);
      handleCloneShare(token, true);
    } else {
      logger().warning(QStringLiteral("⚠️ Clone-share token pending — waiting for authentication"));
      // The token stays stored in this branch, and onSessionChanged takes it once the status turns
      // to succeeded.
      setupPendingDeepLinkAuthListener();
      showCloneShareAuthToast();
    }
  } else if (pendingSharedId_) {
    // A shared recording needs no sign-in: it opens after a failed load too.
    const QString id = *std::exchange(pendingSharedId_, std::nullopt);
    logger().info(QStringLiteral("🎯 Handling pending deep link after app initialization: ") + id);
    handleSharedContent(id);
  } else {
    processWaitingSharedFile(QStringLiteral("📎 Processing pending share after app initialization"));
  }
}

void DeepLinkRouter::processWaitingSharedFile(const QString& logLine) {
  // Either hook may be unset: without the first nothing counts as waiting, and without the second
  // only the log line is written.
  if (!sharedFileHooks_.hasWaitingSharedFile || !sharedFileHooks_.hasWaitingSharedFile()) return;
  logger().info(logLine);
  if (sharedFileHooks_.markShareReadyToProcess) sharedFileHooks_.markShareReadyToProcess();
}

// Sets a flag instead of making a connection, so repeated calls do not add up to several
// handlings.
void DeepLinkRouter::setupPendingDeepLinkAuthListener() { waitingForSignIn_ = true; }

void DeepLinkRouter::onSessionChanged() {
  // The signal comes for changes of many sorts, so everything short of a finished sign-in is
  // passed over and the flag stays armed.
  if (!waitingForSignIn_ || session_.status() != RequestStatus::succeeded) return;
  waitingForSignIn_ = false;
  // The token may have been taken in the meantime by one of the handlePendingLinks methods.
  if (!pendingCloneShareToken_) return;
  logger().info(QStringLiteral("🎯 Handling pending clone-share after successful auth"));
  const QString token = *std::exchange(pendingCloneShareToken_, std::nullopt);
  handleCloneShare(token, true);
}

void DeepLinkRouter::setDeepLinkFlagIfContext() {
  if (navigator_.context()) session_.setDeepLinkProcessing(true);
}

void DeepLinkRouter::showCloneShareAuthToast() {
  afterNextFrame([this] {
    ToastOptions options;
    options.icon = Glyph::info;
    options.durationMs = kCloneShareToastMs;
    // The context is not null here, as afterNextFrame has tested it just before running this step.
    showToast(navigator_.context(), QStringLiteral("Log in to your account to open shared file"), options);
  });
}

void DeepLinkRouter::handleSharedContent(const QString& sharedId) {
  // Each call takes a new number and its step runs only if that is still the latest. If two links
  // arrive before the next frame as numbers 1 and 2, the step of 1 finds 2 and returns, so only
  // the second recording opens.
  const quint64 link = ++sharedLinks_;
  afterNextFrame([this, sharedId, link] {
    if (link != sharedLinks_) return;
    navigator_.pushSharedContent(sharedId, [this] { session_.setDeepLinkProcessing(false); });
  });
}

void DeepLinkRouter::handleCloneShare(const QString& token, bool resetNavStack) {
  logger().fine(QStringLiteral("🔗 Handling clone-share (resetNavStack: ") +
                (resetNavStack ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
  // Counted apart from sharedLinks_, so a shared recording link does not cancel a clone-share
  // dialog, nor the other way round.
  const quint64 link = ++cloneShareLinks_;
  afterNextFrame([this, token, resetNavStack, link] {
    if (link != cloneShareLinks_) return;
    // Replacing the stack and opening the dialog take a frame each, so that the dialog comes up
    // over the new library layout. The number is tested again in the second step because a newer
    // link can arrive in between.
    if (resetNavStack) navigator_.replaceWithLibraryLayout();
    afterNextFrame([this, token, link] {
      if (link != cloneShareLinks_) return;
      navigator_.showCloneShareDialog(token, [this](std::optional<CloneShareResult> result) {
        logger().info(QStringLiteral("🎯 Clone-share dialog returned: result=") +
                      (result ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", resourceId=") +
                      (result && result->resourceId ? *result->resourceId : QStringLiteral("null")) +
                      QStringLiteral(", status=") + (result ? cloneShareStatusName(result->status) : QStringLiteral("null")));
        // Lowered before the result is examined, so the flag is also cleared when the dialog
        // closes without a result.
        session_.setDeepLinkProcessing(false);
        // A result without a resource id leaves the user where they are.
        if (result && result->resourceId && navigator_.context()) {
          logger().info(QStringLiteral("🎯 Navigating to imported file: ") + *result->resourceId);
          navigator_.pushRecording(*result->resourceId);
        }
      });
    });
  });
}

void DeepLinkRouter::navigateToLoginScreen() {
  logger().fine(QStringLiteral("🚪 Navigating to login screen"));
  afterNextFrame([this] { navigator_.replaceWithSignIn(); });
}

// Queues a step on a zero-delay timer of the app clock, so it runs after the current call has
// returned. Steps may queue further steps, as handleCloneShare does; during such a nested call
// runningSteps_ is above 0, and finished timers stay in the list until a later call from outside.
void DeepLinkRouter::afterNextFrame(std::function<void()> step) {
  // Finished timers are dropped as new ones come, but never from inside a
  // step: that would destroy the callback that is running.
  if (runningSteps_ == 0) frameTimers_.remove_if([](const ClockTimer& timer) { return !timer.isActive(); });
  frameTimers_.push_back(Clock::current().singleShot(std::chrono::milliseconds(0), [this, step = std::move(step)] {
    // Without a context the step is dropped, not tried again. Anything that must survive this has
    // to be kept in a member, as the pending token and id are.
    if (!navigator_.context()) return;
    ++runningSteps_;
    step();
    --runningSteps_;
  }));
}

}  // namespace app
