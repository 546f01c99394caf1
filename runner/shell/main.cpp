#include "runner/shell/AppDelegate.h"
#include "runner/support/MainWindow.h"
#include "runner/shell/QuitSequence.h"
#include "runner/shell/RunnerServices.h"
#include "runner/shell/ServiceStartGate.h"
#include "runner/shell/TerminationSignals.h"
#include "runner/support/RunnerLog.h"

#include "engine/AppLoader.h"
#include "engine/LinkDispatcher.h"
#include "platform/secure_store/SecureStore.h"
#include "platform/single_instance/SingleInstance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {

// Makes everything of the program's own and tears it down in order, the
// application last; the exit code is the event loop's.
int run(int argc, char** argv) {
  QApplication app(argc, argv);
  // A mark of the start-up timeline (the start-up benchmark reads it).
  runner::consoleLine(QStringLiteral("🚀 Vantrel application created"));
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  QApplication::setOrganizationName(QStringLiteral("Vantrel"));
  QApplication::setDesktopFileName(QStringLiteral("vantrel"));
  runner::TerminationSignals::install(app);

  // A second launch hands its links to the running instance and ends.
  platform::SingleInstance::Role role = platform::SingleInstance::Role::Failed;
  auto instance = platform::SingleInstance::acquire(platform::SingleInstance::defaultSocketPath(),
                                                    engine::LinkDispatcher::linksIn(QCoreApplication::arguments()),
                                                    &role);
  if (role == platform::SingleInstance::Role::Forwarded) {
    runner::consoleLine(QStringLiteral("🔁 Vantrel is already running - handed over to it"));
    return 0;
  }
  if (role == platform::SingleInstance::Role::Busy) {
    // A second instance on the same data would fight the first one over it.
    runner::consoleLine(QStringLiteral("⚠️ Vantrel is already running but did not answer - not starting a second one"));
    return 1;
  }
  if (role == platform::SingleInstance::Role::Failed) {
    runner::consoleLine(QStringLiteral("⚠️ Could not claim the instance socket - links from other launches will not arrive"));
  }

  // The keychain's first call costs far more than a read; the app's token
  // read comes some 20 ms from here and finds the connection open. That call
  // loads the secret store's client library (and GIO) under the loader's
  // lock, 15-20 ms that the app library's preload below waits for. Opened
  // after the preload, the token read waited 12-13 ms and the first library
  // frame came later; linked into the program, the same time moved before
  // main() and the library came no sooner.
  platform::SecureStore::system().open();
  // The font database fills from fontconfig on first use, some 10 ms that the
  // first frame of text would wait for; it fills here meanwhile (its calls
  // are thread-safe and a second caller waits for the first).
  const std::unique_ptr<QThread> fonts(QThread::create([] { QFontDatabase::families(); }));
  fonts->setObjectName(QStringLiteral("fonts"));
  fonts->start();

  // A thread's first regular-expression match registers a thread-exit
  // handler for its matcher's stack, which waits for the loader's lock:
  // while the loader mapped the app library, the services' first folder
  // listing with a name filter held the main thread 50-110 ms. Done here first.
  QRegularExpression(QStringLiteral("^$")).match(QString());

  // The app library's mapping, relocation and initialisers (some 25 ms)
  // happen while the runner sets itself up; the engine view's load finds
  // the library loaded, or waits for it. While the loader maps it, a new
  // thread waits for the loader (its thread-local storage): the threads
  // above start first, and the runner's services start none of their own
  // until they are used.
  const std::unique_ptr<QThread> appLibrary = engine::AppLoader::preload(engine::AppLoader::defaultLibraryPath());

  runner::RunnerServices services;
  runner::AppDelegate delegate(services.delegateServices());
  delegate.applicationWillFinishLaunching();
  services.setAppDelegate(&delegate);
  // The app's Quit and the termination signals end here alike.
  runner::QuitSequence quit(services.recorder());
  quit.install(app);

  // What the first frame does not need starts after it: the services, then
  // the launch step (which waits for the keychain); the app's calls wait for both.
  runner::ServiceStartGate serviceStart([&services, &delegate](std::function<void()> done) {
    services.start();
    [[maybe_unused]] auto launch = [](runner::AppDelegate& launching, std::function<void()> done) -> QCoro::Task<> {
      auto applicationDidFinishLaunchingCall = launching.applicationDidFinishLaunching();
      co_await applicationDidFinishLaunchingCall;
      done();
    }(delegate, std::move(done));
  });
  runner::MainWindow window;
  window.awake([&services, &window, &serviceStart](engine::EngineView& engine) {
    serviceStart.holdDeliveries(engine.messenger());
    services.registerChannels(engine, window);
  });
  window.showWindow();
  // No frame at all (the app did not load): the services start anyway.
  serviceStart.openAfterFirstFrame(*window.engineView(), std::chrono::seconds(2));
  if (instance) {
    QObject::connect(instance.get(), &platform::SingleInstance::linkReceived, &window, [&window](const QString& link) {
      window.showAndReport();
      window.engineView()->links().deliver(link);
    });
    QObject::connect(instance.get(), &platform::SingleInstance::activationRequested, &delegate,
                     [&delegate, &window] { delegate.applicationShouldHandleReopen(&window, window.isVisible()); });
  }
  const int rc = app.exec();
  appLibrary->wait();
  fonts->wait();
  return rc;
}

}  // namespace

// What is left after run() is other libraries' static teardown, which
// endProcess skips.
int main(int argc, char** argv) { runner::QuitSequence::endProcess(run(argc, argv)); }
