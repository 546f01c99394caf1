/*
 * Opens the screens that links lead to, on whichever AppNavigator is current at the time of the
 * call. Pages are pushed with their close request wired to a pop, or replace the whole stack. The
 * recording screen and the clone-share dialog opened last are remembered, so that a following link
 * can remove them before opening its own. Results come back through callbacks that run after the
 * call has returned, apart from the early exit of the dialog when there is no context.
 */
#include "features/shell/AppLinkNavigator.h"

#include "features/shell/ScreenServices.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/DesktopLibraryScreen.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/LibraryProvider.h"
#include "features/sharing/CloneShareScreen.h"
#include "features/sharing/CloneShareService.h"
#include "features/shell/AppServices.h"
#include "features/team/TeamProvider.h"
#include "features/sharing/SharedContentScreen.h"
#include "features/chat/RecordingChatPage.h"
#include "utils/Logger.h"
#include "widgets/DialogRoute.h"

#include <QPointer>

namespace app {

namespace {

// Pushing and popping must use the same name, or an earlier shared page would not be found and the
// pages would pile up.
const QString kSharedRoute = QStringLiteral("/shared");

const Logger& logger() {
  static const Logger log(QStringLiteral("Main"));
  return log;
}

}  // namespace

AppLinkNavigator::AppLinkNavigator(const AppProviders& providers) : providers_(providers) {}

QWidget* AppLinkNavigator::context() const { return AppNavigator::currentContext(); }

void AppLinkNavigator::pushSharedContent(const QString& sharedId, std::function<void()> onClosed) {
  AppNavigator* nav = AppNavigator::current();
  // With no navigator nothing is opened and onClosed is not called.
  if (!nav) return;
  nav->popWhileNamed(kSharedRoute);
  AppServices& app = requiredServices(providers_);
  SharedContentScreen::Services services{.api = app.api, .launcher = app.urls, .sharer = app.sharer};
  // The Ask AI page is the recording chat over the screen's own holder.
  services.chat = [providers = providers_](SelectedVideoProvider& holder, QWidget* parent) -> DetailChat* {
    // The providers are copied and only the copy gets the screen's holder, so the chat works on
    // the shared recording while the app's own selection stays untouched.
    AppProviders own = providers;
    own.selectedVideo = &holder;
    return recordingChatPage(own, parent);
  };
  services.promptInput = documentGenerationInput(providers_);
  auto* page = new SharedContentScreen(sharedId, std::move(services));
  QPointer<AppNavigator> navigator(nav);
  // Queued, so the page has finished emitting its signal before it is popped.
  QObject::connect(page, &SharedContentScreen::closeRequested, nav, [navigator] {
    if (navigator) navigator->pop();
  }, Qt::QueuedConnection);
  nav->push(kSharedRoute, page);
  QPointer<SharedContentScreen> weak(page);
  // The handler must disconnect itself, but its connection is known only once connect has
  // returned. The shared pointer is captured empty and filled by the assignment.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(nav, &AppNavigator::pagePopped, nav,
                                 [weak, onClosed, connection](const QString&, QWidget* gone) {
                                   // The signal comes for other pages too; only this page's
                                   // departure counts, whether by its close request or another
                                   // pop.
                                   if (gone != weak) return;
                                   // Disconnecting before the callback makes onClosed run at most
                                   // once.
                                   QObject::disconnect(*connection);
                                   if (onClosed) onClosed();
                                 });
}

// A clone-share link opened from outside lands on the library, under its dialog.
void AppLinkNavigator::replaceWithLibraryLayout() {
  if (AppNavigator* nav = AppNavigator::current()) {
    nav->replaceAll(QStringLiteral("/"), createDesktopLibraryScreen(providers_));
  }
}

void AppLinkNavigator::replaceWithSignIn() {
  // The stack is replaced, so there is no earlier page to go back to from sign-in.
  if (AppNavigator* nav = AppNavigator::current()) nav->replaceAll(QStringLiteral("/login"), new AuthScreen(authScreenServices(providers_)));
}

void AppLinkNavigator::pushRecording(const QString& fileId) {
  AppNavigator* nav = AppNavigator::current();
  if (!nav || !providers_.selectedVideo || !providers_.library) {
    logger().warning(QStringLiteral("⚠️ Cannot open the recording screen for file: ") + fileId);
    return;
  }
  // A listed file shows at once; otherwise the screen loads it.
  std::optional<File> listed;
  for (const File& f : providers_.library->files().data) {
    // The loop does not stop at a match, so if an id were listed twice the last entry would be
    // used.
    if (f.id == fileId) listed = f;
  }
  // The screen the link before opened gives way, player and all.
  if (linkRecording_ && nav->topPage() == linkRecording_) nav->pop();
  const DetailScreenSlots parts = detailScreenSlots(providers_);
  AppServices& app = requiredServices(providers_);
  auto* screen = new SelectedVideoScreen({fileId, listed, std::nullopt, false},
                                         {*providers_.selectedVideo, *providers_.library, parts, app.preferences, app.api});
  // Remembered for the next link, which pops it only if it is still the top page. With another
  // page above it, it stays in the stack; recording screens opened elsewhere are not tracked here.
  linkRecording_ = screen;
  QPointer<AppNavigator> navigator(nav);
  QObject::connect(screen, &SelectedVideoScreen::closeRequested, nav, [navigator] {
    if (navigator) navigator->pop();
  }, Qt::QueuedConnection);
  nav->push(QStringLiteral("/recording"), screen);
}

void AppLinkNavigator::showCloneShareDialog(const QString& token,
                                            std::function<void(std::optional<CloneShareResult>)> done) {
  QWidget* where = context();
  if (!where) {
    // The caller still gets its answer, none, so it is not left waiting for a dialog that cannot
    // open.
    if (done) done(std::nullopt);
    return;
  }
  // The dialog of the link before closes (its caller hears "no result").
  if (linkDialog_) linkDialog_->close();
  CloneShareDialogOptions options;
  if (providers_.services) options.service = std::make_shared<CloneShareService>(providers_.services->api);
  // Captures this, so the navigator object must still exist when the dialog reports its route.
  options.opened = [this](DialogRoute* route) { linkDialog_ = route; };
  // The refresh can run much later than this call, so both providers are watched instead of held
  // as raw pointers.
  QPointer<LibraryProvider> library(providers_.library);
  QPointer<TeamProvider> teams(providers_.teams);
  options.refreshLibrary = [library, teams] {
    if (!library) {
      logger().warning(QStringLiteral("⚠️ Could not refresh library: no library"));
      return;
    }
    // Without a team provider the files are asked for with an empty team id.
    library->fetchFiles(teams ? teams->selectedTeamId() : QString(), QStringLiteral("recents"));
  };
  // As a coroutine, the lambda takes everything as parameters: they live in its frame across the
  // wait, where captures would be gone.
  [](QWidget* where, QString token, CloneShareDialogOptions options,
     std::function<void(std::optional<CloneShareResult>)> done) -> QCoro::Task<> {
    // The app:: prefix is needed because the member function of the same name would otherwise hide
    // the free one.
    auto dialog = app::showCloneShareDialog(where, token, std::move(options));
    const std::optional<CloneShareResult> result = co_await dialog;
    if (done) done(result);
  }(where, token, std::move(options), std::move(done));
}

}  // namespace app
