/*
 * Builds a team holder and a library holder on what the base fixture sets up, fills them with the
 * demo teams and user, and opens a desktop settings panel over them on request. The helpers let a
 * test click widgets by object name and read back the requests that reached the service. Set-up
 * runs the base first and tear-down runs it last, because the holders refer to the base's objects.
 */
#pragma once

// The settings screens over the settings, team and library holders on the
// fake service, shared by the settings tests and their gallery.
#include "LogCapture.h"
#include "SettingsFixture.h"

#include "features/library/LibraryProvider.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/shell/SettingsHostSetup.h"
#include "features/settings/languages/LanguageSection.h"
#include "features/team/TeamProvider.h"
#include "services/Preferences.h"
#include "services/models/TeamFromAPI.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace settingstest {

class SettingsScreens : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    teams = std::make_unique<app::TeamProvider>(*auth, *prefs.store);
    library = std::make_unique<app::LibraryProvider>(*prefs.store, rest);
    // The teams come from the service's own init answer, so the ids used in the tests are ones the
    // service knows.
    const auto init = service().request("GET", service().apiBaseUrl() + "/init", {},
                                        {{"authorization", "Bearer demo-token"}});
    QList<app::TeamFromAPI> records;
    const QJsonObject team = QJsonDocument::fromJson(init.body).object()["data"].toObject()["team"].toObject();
    for (const QJsonValue& t : team["teams"].toArray()) records << app::TeamFromAPI::fromJson(t.toObject());
    teams->setTeams(records);
    settings->setUserSettings(demoUser());
  }
  // The panel holds raw pointers to settings and teams and a host over library, so it has to go
  // before them.
  void TearDown() override {
    panel.reset();
    library.reset();
    teams.reset();
    SettingsFixture::TearDown();
  }

  app::DesktopSettingsPanel& openPanel() {
    // The new panel is built before the assignment frees a previous one, so reset panel first when
    // the two must not overlap.
    panel = std::make_unique<app::DesktopSettingsPanel>(app::librarySettingsHost(*library), std::nullopt, QList<app::DesktopSettingsPanel::Page>{},
                                                        app::DesktopSettingsPanel::Holders{settings.get(), teams.get()});
    panel->resize(900, 700);
    panel->show();
    testsupport::drainEvents();
    return *panel;
  }
  template <typename T = QWidget>
  T* find(QWidget& root, const QString& name) {
    return root.findChild<T*>(name);
  }
  static void click(QWidget* button) {
    // A failed assertion returns from this helper only; the test body runs on after a missing
    // widget.
    ASSERT_NE(button, nullptr);
    static_cast<QAbstractButton*>(button)->click();
  }
  // Waits for the section's two loads.
  bool settled(const app::LanguageSection& section) {
    return testsupport::waitUntil([&] { return !section.isLoading(); });
  }

  // The folder and file requests, in order (the settings reads left out).
  QStringList libraryRequests() {
    QStringList paths;
    for (const QJsonValue& r : service().requests()) {
      const QString path = r["path"].toString();
      if (path.startsWith("/v2/folders") || path.startsWith("/v2/files")) paths << r["method"].toString() + " " + path;
    }
    return paths;
  }

  sessiontest::LogCapture log;
  std::unique_ptr<app::TeamProvider> teams;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<app::DesktopSettingsPanel> panel;
};

}  // namespace settingstest
