#include "runner/shell/AppDelegate.h"
#include "runner/shell/MainWindow.h"
#include "runner/shell/RunnerServices.h"
#include "runner/support/RunnerLog.h"

#include "engine/LinkDispatcher.h"
#include "platform/single_instance/SingleInstance.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};

void onTerminationSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &c, 1);
}

// SIGTERM and SIGINT end the process through the event loop, like Quit.
void quitOnTerminationSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(g_signalFds[1], &c, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa = {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  QApplication::setOrganizationName(QStringLiteral("Vantrel"));
  QApplication::setDesktopFileName(QStringLiteral("vantrel"));
  quitOnTerminationSignals(app);

  // A second launch hands its links to the running instance and ends.
  platform::SingleInstance::Role role = platform::SingleInstance::Role::Failed;
  auto instance = platform::SingleInstance::acquire(platform::SingleInstance::defaultSocketPath(),
                                                    engine::LinkDispatcher::linksIn(QCoreApplication::arguments()),
                                                    &role);
  if (role == platform::SingleInstance::Role::Forwarded) {
    runner::consoleLine(QStringLiteral("🔁 Vantrel is already running - handed over to it"));
    return 0;
  }
  if (role == platform::SingleInstance::Role::Failed) {
    runner::consoleLine(QStringLiteral("⚠️ Could not claim the instance socket - links from other launches will not arrive"));
  }

  runner::RunnerServices services;
  runner::AppDelegate delegate(services.delegateServices());
  delegate.applicationWillFinishLaunching();
  services.setAppDelegate(&delegate);

  runner::MainWindow window;
  window.awake([&services, &window](engine::EngineView& engine) { services.registerChannels(engine, window); });
  window.showWindow();
  if (instance) {
    QObject::connect(instance.get(), &platform::SingleInstance::linkReceived, &window, [&window](const QString& link) {
      window.showWindow();
      window.engineView()->links().deliver(link);
    });
    QObject::connect(instance.get(), &platform::SingleInstance::activationRequested, &delegate,
                     [&delegate, &window] { delegate.applicationShouldHandleReopen(&window, window.isVisible()); });
  }

  // The launch step runs on by itself once started; it waits for the keychain.
  QTimer::singleShot(0, &delegate, [&delegate] { [[maybe_unused]] auto launch = delegate.applicationDidFinishLaunching(); });
  return app.exec();
}
