#include "main.h"

#include "features/shell/AppStartup.h"
#include "features/deep_links/UrlSchemeRegistrar.h"
#include "utils/AppVersion.h"
#include "utils/Logger.h"

#include <QCoreApplication>

namespace app {

int main(engine::AppHost* host) {
  if (!host || !host->view || !host->messenger) return 1;
  // Each start-up step is logged, the ones before the configuration too.
  Logger::attachConsole();
  // About and the update check read the running version from here.
  QCoreApplication::setApplicationVersion(AppVersion::build());
  // "vantrel://" links open this program; the first frame does not wait for the xdg tools.
  UrlSchemeRegistrar::installInBackground(QCoreApplication::applicationFilePath());
  // Lives as long as the process: it owns every app-wide state holder.
  auto* startup = new AppStartup(*host, QCoreApplication::instance());
  startup->run();
  return 0;
}

}  // namespace app
