// The shell's screens rendered offscreen: the loading screen, the error page,
// the Google sign-in page and the outage overlay over the sign-in screen.
#include "config.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/ErrorScreen.h"
#include "features/shell/InitialLoadingScreen.h"
#include "features/shell/NetworkStatusModal.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/auth/screens/GoogleSignInCompact.h"
#include "services/ApiClient.h"
#include "services/Connectivity.h"
#include "services/NetworkStatusService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStackedLayout>

#include <QCoroTask>

using namespace app;

namespace {

class NoConnectivity : public Connectivity {
 public:
  QList<ConnectivityKind> checkConnectivity() override { return {ConnectivityKind::none}; }
};

// Shows the page, lets its entrance animations run for a moment, then grabs it.
void save(QWidget* page, const QString& path) {
  page->resize(1200, 800);
  page->show();
  QElapsedTimer shown;
  shown.start();
  while (shown.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
  page->grab().save(path);
  delete page;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nothing here talks to a service: every address is a closed local port.
  qputenv("AUTH_BASE_URL_V2", "http://127.0.0.1:9/v2");
  qputenv("REMOTE_CONFIG_URL", "http://127.0.0.1:9/remote-config.json");
  qputenv("SENTRY_DSN", "http://127.0.0.1:9/sentry");
  QApplication application(argc, argv);
  QCoro::waitFor(Config::initialize());
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  save(new InitialLoadingScreen({}), out + "/loading.png");
  save(new ErrorScreen(4004, std::nullopt, std::nullopt), out + "/error_4004.png");
  save(new GoogleSignInCompact({}), out + "/google_sign_in.png");

  ApiClient client;
  NoConnectivity offline;
  NetworkStatusService network(client, offline, QString());
  QCoro::waitFor(network.checkStatus());
  auto* window = new QWidget;
  auto* stack = new QStackedLayout(window);
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* modal = new NetworkStatusModal(network, {});
  stack->addWidget(modal);
  stack->addWidget(new AuthScreen({}));
  save(window, out + "/outage_overlay.png");
  return 0;
}
