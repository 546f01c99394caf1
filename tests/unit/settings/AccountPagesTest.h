#pragma once

// The account pages over the settings and team holders on the fake service,
// with a record of the session seams; shared by the settings tests and their
// gallery.
#include "LogCapture.h"
#include "SettingsFixture.h"

#include "features/settings/account/AccountFlows.h"
#include "features/team/TeamProvider.h"
#include "services/AppException.h"
#include "services/Preferences.h"
#include "services/models/TeamFromAPI.h"

#include <QJsonObject>

#include <functional>
#include <memory>

namespace settingstest {

inline app::TeamFromAPI team(const QString& teamId, const QString& name, const QString& ownerId,
                      const QJsonObject& fileOptions = {}) {
  return app::TeamFromAPI::fromJson(QJsonObject{{"_id", "tm_" + teamId}, {"teamId", teamId}, {"name", name},
                                                {"ownerId", ownerId}, {"fileOptions", fileOptions}});
}

// The session seams: a sign-out that may fail and a record of the sign-in screen.
struct SessionRecord {
  int clears = 0;
  int signIns = 0;
  int reloads = 0;
  bool clearFails = false;
  std::function<void()> onReload;

  app::AccountSession session() {
    app::AccountSession s;
    s.clearToken = [this]() -> QCoro::Task<> {
      ++clears;
      if (clearFails) throw app::AppException(QStringLiteral("keychain locked"));
      co_return;
    };
    s.showSignIn = [this] { ++signIns; };
    s.reloadInitialData = [this]() -> QCoro::Task<bool> {
      ++reloads;
      if (onReload) onReload();
      co_return true;
    };
    return s;
  }
};

class AccountPages : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    teams = std::make_unique<app::TeamProvider>(*auth, *prefs.store);
    settings->setUserSettings(demoUser());
  }
  void TearDown() override {
    teams.reset();
    SettingsFixture::TearDown();
  }
  QString me() const { return demoUser().id; }
  int deletionRequests() { return requestsTo("PUT", "/v2/account/deletion-schedule").size(); }

  sessiontest::LogCapture log;
  std::unique_ptr<app::TeamProvider> teams;
  SessionRecord record;
};

}  // namespace settingstest
