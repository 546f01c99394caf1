#include "main.h"

#include "features/shell/AppStartup.h"
#include "features/shell/FirstLibraryFrame.h"
#include "features/deep_links/UrlSchemeRegistrar.h"
#include "utils/AppVersion.h"
#include "utils/Logger.h"

#include <QCoreApplication>

#include <chrono>

namespace app {

int main(engine::AppHost* host) {
  if (!host || !host->view || !host->messenger) return 1;
  // Each start-up step is logged, the ones before the configuration too.
  Logger::attachConsole();
  // About and the update check read the running version from here.
  QCoreApplication::setApplicationVersion(AppVersion::build());
  // "vantrel://" links open this program. The xdg tools are shell scripts
  // that start a score of processes (xdg-mime's query alone): run beside the
  // start-up, they took nearly as much CPU as the app's main thread until the
  // first frame. They run once it is painted.
  FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [executable = QCoreApplication::applicationFilePath()] {
    auto registering = UrlSchemeRegistrar::installInBackground(executable);  // not awaited
  });
  // Lives as long as the process: it owns every app-wide state holder.
  auto* startup = new AppStartup(*host, QCoreApplication::instance());
  startup->run();
  return 0;
}

}  // namespace app
