/*
 * The whole update path is run in one process: menu action, app service, messenger, runner bridge
 * and updater, with a feed served by the fake service. publish() signs a small package and puts it
 * in the feed, a menu check makes the updater read it, and the verdict comes back as states and a
 * toast. The key pair is made afresh in SetUp; the updater gets the public half, and publish()
 * signs with the secret one.
 */
#include "UpdaterTestKit.h"

#include "FakeService.h"
#include "TestWait.h"

#include "features/shell/AppMenuActions.h"
#include "platform/updater/SoftwareUpdater.h"
#include "runner/channels/UpdaterBridge.h"
#include "widgets/ToastOverlay.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonObject>

#include <sodium.h>

namespace {

using namespace std::chrono_literals;
using namespace updatestest;

// The app's updater service and the menu's check against the runner's real
// updater bridge, reading the fake service's feed.
class RunnerUpdaterTest : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when an earlier test has already set it up, so just a negative result
    // is a failure.
    ASSERT_GE(sodium_init(), 0);
    FakeServiceTest::SetUp();
    ensureDirectInstall();
    // libsodium writes the keys straight into these buffers, so they need their full size first.
    publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    bridge = std::make_unique<runner::UpdaterBridge>(
        messenger.runner(), runner::UpdaterBridge::Options{[this](platform::updater::SoftwareUpdaterDelegate& delegate) {
                                                             // 1.0.0 is the running version the feed is compared
                                                             // with: publishing 1.0.0 is no update, and 1.4.0 is
                                                             // one.
                                                             platform::updater::SoftwareUpdater::Config config{
                                                                 "1.0.0", QString::fromLatin1(publicKey.toBase64()),
                                                                 staging.path(), true, 2000ms};
                                                             return std::make_unique<platform::updater::SoftwareUpdater>(
                                                                 config, delegate);
                                                           },
                                                           true});
    // The app's end is connected after the bridge exists, so that its calls find the runner in
    // place.
    app::SoftwareUpdateService::initialize(&messenger.app());
    window.resize(900, 600);
    window.show();
  }
  void TearDown() override {
    // The service is static and outlives the fixture, so it must let go of the messenger before
    // that is destroyed.
    app::SoftwareUpdateService::initialize(nullptr);
    bridge.reset();
  }

  // Makes one release and hands it to the service. For "1.4.0" the package is the 13 bytes
  // "release 1.4.0", offered as vantrel-1.4.0.tar.gz. Version, length and signature all derive
  // from the same input, so the item is consistent and can pass verification.
  void publish(const QString& version) {
    const QByteArray package = "release " + version.toLatin1();
    QByteArray signature(crypto_sign_BYTES, 0);
    // The length output is null because a detached signature has the fixed size crypto_sign_BYTES.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(package.constData()), package.size(),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    const QString name = "vantrel-" + version + ".tar.gz";
    const QJsonObject item{{"version", version},
                           {"displayVersion", version},
                           {"url", service().rootUrl().toString() + "/updates/files/" + name},
                           {"length", package.size()},
                           {"signature", QString::fromLatin1(signature.toBase64())}};
    // The file is stored under the name that ends the item's url; if the two differed, the
    // download would not find it.
    const QJsonObject body{{"items", QJsonArray{item}},
                           {"files", QJsonObject{{name, QString::fromLatin1(package.toBase64())}}}};
    ASSERT_EQ(service()
                  .request("POST", "/__control/updates", QJsonDocument(body).toJson(),
                           {{"Content-Type", "application/json"}})
                  .status,
              200);
  }
  // The toast's object name contains its full text, so the wording must match exactly.
  bool toastShown(const QString& text) { return window.findChild<app::ToastOverlay*>("toast-" + text) != nullptr; }

  engine::BinaryMessenger messenger;
  QTemporaryDir staging;
  QByteArray publicKey, secretKey;
  std::unique_ptr<runner::UpdaterBridge> bridge;
  QWidget window;
};

TEST_F(RunnerUpdaterTest, CheckForUpdatesSaysUpToDateThenTheVersionFound) {
  // Created before the first check so that it sees the states of both.
  StateLog states;
  publish("1.0.0");
  QCoro::waitFor(app::SoftwareUpdateService::initializeUpdater(
      service().rootUrl().toString() + "/updates/appcast.json", 3600));
  app::AppMenuActions::Hooks hooks;
  // The menu has no window of its own; this hook names the one in which toastShown searches.
  hooks.context = [this]() -> QWidget* { return &window; };
  app::AppMenuActions menu(app::AppProviders{}, hooks);

  QCoro::waitFor(menu.checkForUpdates());
  // The finished menu call does not mean that the verdict is in: the feed is still fetched over
  // HTTP, hence the polling.
  ASSERT_TRUE(testsupport::waitUntil([&] { return toastShown("You're up to date"); }, 10000));

  publish("1.4.0");
  QCoro::waitFor(menu.checkForUpdates());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return toastShown("Version 1.4.0 is available and installs at the next start"); }, 10000));
  // The second check goes from upToDate straight to checking, with no idle between them.
  EXPECT_EQ(states.only(), (QList{app::SoftwareUpdateState::checking, app::SoftwareUpdateState::upToDate,
                                  app::SoftwareUpdateState::checking, app::SoftwareUpdateState::updateFound}));
  // Verified and staged for the next start.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return platform::updater::SoftwareUpdater::stagedUpdate(staging.path()).has_value(); }, 10000));
  // Read back from the staging directory by a static call, so it shows what is on disk and not
  // what the running updater remembers.
  EXPECT_EQ(platform::updater::SoftwareUpdater::stagedUpdate(staging.path())->version, "1.4.0");
}

}  // namespace
