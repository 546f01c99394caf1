#include "features/dictation_hud/HudMain.h"

#include "config.h"
#include "engine/EngineView.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/dictation_hud/DictationHUDApp.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("HudMain"));
  return instance;
}

// What the panel's holder uses, for as long as the panel's engine lives.
class HudServices : public QObject {
 public:
  HudServices(const engine::BinaryMessenger::Endpoint* messenger, Preferences& preferences, QObject* parent)
      : QObject(parent),
        permissions(std::make_unique<PermissionsService>(messenger, preferences)),
        cleanup(std::make_unique<DictationService>(ApiClient::instance())) {}

  std::unique_ptr<PermissionsService> permissions;
  std::unique_ptr<DictationService> cleanup;
};

QCoro::Task<> start(engine::AppHost host, Preferences& preferences) {
  QPointer<engine::EngineView> view(host.view);
  try {
    auto initializeCall = Config::initialize();
    co_await initializeCall;
  } catch (const std::exception& e) {
    // The panel still shows and stops a dictation; requests fail on their own.
    logger().severe(QStringLiteral("Configuration failed to load"), QString::fromUtf8(e.what()));
  }
  if (!view) co_return;
  auto* services = new HudServices(host.messenger, preferences, nullptr);
  DictationProvider::Services s;
  s.messenger = host.messenger;
  s.permissions = services->permissions.get();
  s.rest = &ApiClient::instance();
  s.dictation = services->cleanup.get();
  s.preferences = &preferences;
  auto* hud = new DictationHUDApp(std::make_unique<DictationProvider>(std::move(s)), *host.messenger);
  // Deleted after the app's holder, which uses them until then.
  services->setParent(hud);
  view->setRootWidget(hud);
}

}  // namespace

int hudMain(engine::AppHost* host) {
  if (!host || !host->view || !host->messenger) return 1;
  Logger::attachConsole();
  // The entry point resolves the process's store; what it builds takes it from here.
  start(*host, Preferences::shared());
  return 0;
}

}  // namespace app
