#pragma once

// A fake service with the dictation routes, the configuration pointed at it
// and a REST client signed in as the demo user (or not); a tray over the
// fixture's own preferences for the holders to push into.
#include "FakeService.h"
#include "LibraryTestKit.h"
#include "SignedInClient.h"
#include "TestWait.h"

#include "features/desktop_integration/SystemTray.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "services/ApiClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace dictationtest {

class DictationFixture : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    signedIn = std::make_unique<testsupport::SignedInClient>(
        service().apiBaseUrl(), testsupport::SignedInClient::Options{{}, sessiontest::closedRemoteConfigUrl()});
    rest = &signedIn->api();
  }
  void TearDown() override {
    rest = nullptr;
    signedIn.reset();
  }

  // The next clean-up answers (see routes/dictation.py).
  void scriptAnswer(const QJsonObject& script) {
    const auto answer = service().request("POST", QStringLiteral("/__control/dictations/answer"),
                                          QJsonDocument(script).toJson(), {{"content-type", "application/json"}});
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
  }
  // The logged requests of `method` to `path`, in order.
  QJsonArray requestsTo(const QString& method, const QString& path) {
    QJsonArray out;
    for (const QJsonValue& r : service().requests()) {
      if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString() == path) out << r;
    }
    return out;
  }
  QByteArray receivedAudio(int n) {
    return service().request("GET", QStringLiteral("/__control/dictations/audio/%1").arg(n)).body;
  }

  static std::unique_ptr<app::SystemTray> trayOver(app::Preferences& store) {
    app::SystemTray::Dependencies dependencies;
    dependencies.preferences = &store;
    return std::make_unique<app::SystemTray>(std::move(dependencies));
  }

  librarytest::OwnPreferences prefs;
  app::SystemTrayService tray{trayOver(*prefs.store)};
  std::unique_ptr<testsupport::SignedInClient> signedIn;
  app::ApiClient* rest = nullptr;
};

}  // namespace dictationtest
