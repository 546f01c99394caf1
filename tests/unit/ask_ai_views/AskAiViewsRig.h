#pragma once

#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/library/LibraryProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"
#include "services/models/InitialDataResponse.h"
#include "services/models/TeamFromAPI.h"
#include "widgets/CustomToast.h"
#include "widgets/ToastOverlay.h"

#include <QJsonObject>
#include <QWidget>

namespace askaitests {

class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// The holders a panel reads, signed in as the demo user, in a window.
struct Rig {
  app::SettingsProvider settings;
  app::TagsService tagsService;
  app::TagsProvider tags;
  app::StreamingChatService chat;
  app::AskAIProvider askAI;
  app::LibraryProvider library;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth;
  app::TeamProvider teams;
  QWidget window;

  explicit Rig(app::ApiClient& api)
      : settings({.rest = api}), tagsService(api), tags(tagsService), chat(api), askAI(settings, tags, chat), library(app::Preferences::shared(), &api),
        auth(api, browser, relay), teams(auth, app::Preferences::shared()) {
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_t"}, {"teamId", "team_demo"}, {"name", "Demo"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
    const app::ApiResponse init = QCoro::waitFor(api.get("/init"));
    settings.setUserSettings(app::InitialDataResponse::fromJson(init.data.toObject().value("data").toObject()).user);
    window.resize(1200, 800);
  }
  app::DesktopAskAIPanel* open(bool isAskAIMode, app::ApiClient& api) {
    auto* panel = new app::DesktopAskAIPanel(isAskAIMode, {library, askAI, &teams, nullptr, api, browser}, &window);
    panel->resize(window.size());
    window.show();
    testsupport::drainEvents();
    return panel;
  }
  void select(int count) {
    library.enterSelectionMode();
    for (int i = 0; i < count; ++i) library.toggleFileSelection(QStringLiteral("file_%1").arg(i));
  }
  QStringList toasts() {
    QStringList out;
    for (auto* t : window.findChildren<app::ToastOverlay*>()) out << t->card()->content().message;
    return out;
  }
};

}  // namespace askaitests
