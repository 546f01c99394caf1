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
#include "widgets/ThemeController.h"
#include "widgets/ToastOverlay.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QWidget>

#include <array>
#include <cmath>

namespace askaitests {

// Puts the theme back as it was when the test ends.
struct KeepTheme {
  app::Theme::Brightness was = app::ThemeController::current().isDark() ? app::Theme::Brightness::dark
                                                                        : app::Theme::Brightness::light;
  ~KeepTheme() { app::ThemeController::instance().setBrightness(was, false); }
};

// A themed scroll bar's picture read against its ground and the text's
// colour: each pixel lies on the line between the two (a blend), near the
// ground (`off` counts those that do not: a light or grey line, a trough of
// another colour); the handle is the faint ink, the trough the ground.
struct BarPixels {
  int off = 0, handle = 0, trough = 0;
};
inline BarPixels readBar(const QImage& picture, const QColor& ground, const QColor& ink) {
  const QImage shot = picture.convertToFormat(QImage::Format_RGB32);
  const std::array<int, 3> from{ground.red(), ground.green(), ground.blue()};
  const std::array<int, 3> to{ink.red(), ink.green(), ink.blue()};
  int widest = 0;  // the channel that tells ground from ink best
  for (int k = 1; k < 3; ++k) {
    if (std::abs(to[k] - from[k]) > std::abs(to[widest] - from[widest])) widest = k;
  }
  BarPixels out;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      const std::array<int, 3> at{c.red(), c.green(), c.blue()};
      const double t = double(at[widest] - from[widest]) / (to[widest] - from[widest]);
      bool onLine = true;
      for (int k = 0; k < 3; ++k) onLine = onLine && std::abs(at[k] - (from[k] + t * (to[k] - from[k]))) <= 4;
      if (!onLine || t < -0.02 || t > 0.5) ++out.off;
      else if (t > 0.15) ++out.handle;
      else if (t < 0.02) ++out.trough;
    }
  }
  return out;
}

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
