/*
 * Tests the way from a notification to a page of the app, and the permission that notifications
 * need. Taps enter through handleTap(), or as D-Bus signals from the fake server by way of the
 * notification center, and end as entries in the fake navigator's list. Permission questions pass
 * through FirebaseMessagingService to a push client, here a scripted one or the desktop's own.
 * Failures on the way are expected to end as a log line or a notDetermined status, not as an
 * exception. The D-Bus tests skip themselves where there is no session bus.
 */
#include "features/notifications/FirebaseMessagingService.h"
#include "features/notifications/NotificationService.h"
#include "features/notifications/PushMessagingClient.h"
#include "features/notifications/ShareHandlerService.h"

#include "FakeNotificationServer.h"
#include "LogCapture.h"
#include "TestWait.h"
#include "widgets/navigation/RootNavigator.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using app::NotificationAuthorizationStatus;

// Writes each navigation down as a string such as "recording:f1", so one comparison of the list
// shows the target, the order and that nothing else was opened.
class FakeNavigator : public app::RootNavigator {
 public:
  // A null context stands for an app without a window to navigate in.
  QWidget* context() const override { return hasContext ? window.get() : nullptr; }
  void pushSharedContent(const QString& id, std::function<void()>) override { calls << "shared:" + id; }
  void replaceWithLibraryLayout() override { calls << "library"; }
  void replaceWithSignIn() override { calls << "signIn"; }
  void pushRecording(const QString& fileId) override { calls << "recording:" + fileId; }
  // The callback is dropped, so no result of the dialog ever comes back.
  void showCloneShareDialog(const QString& token, std::function<void(std::optional<app::CloneShareResult>)>) override {
    calls << "cloneDialog:" + token;
  }

  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  bool hasContext = true;
  QStringList calls;
};

// A tap opens a recording only for the type transcription_ready with a usable id: fileId first,
// recordingId when fileId is absent or null. A payload that cannot be read, or an id that is not a
// string, is logged as a failure and opens nothing.
TEST(NotificationTaps, PayloadsTurnIntoNavigation) {
  struct Case {
    const char* name;
    QString payload;
    bool hasContext;
    QStringList navigation;
    QString logLine;
  };
  const std::vector<Case> cases = {
      {"recording id", R"({"notificationType":"transcription_ready","recordingId":"r1"})", true, {"recording:r1"},
       "✅ Navigation triggered to file: r1"},
      {"file id wins over recording id", R"({"notificationType":"transcription_ready","fileId":"f1","recordingId":"r1"})",
       true, {"recording:f1"}, "🎯 Handling notification tap - Type: transcription_ready, FileID: f1"},
      {"null file id falls back", R"({"notificationType":"transcription_ready","fileId":null,"recordingId":"r2"})",
       true, {"recording:r2"}, "✅ Navigation triggered to file: r2"},
      {"no id", R"({"notificationType":"transcription_ready"})", true, {},
       "🎯 Handling notification tap - Type: transcription_ready, FileID: null"},
      {"other type", R"({"notificationType":"upload_done","fileId":"f3"})", true, {},
       "🎯 Handling notification tap - Type: upload_done, FileID: f3"},
      {"no navigator context", R"({"notificationType":"transcription_ready","fileId":"f4"})", false, {},
       "⚠️ No navigator context available"},
      {"not JSON", "transcription_ready:f5", true, {}, "⚠️ Failed to handle notification tap"},
      {"JSON but no object", R"(["transcription_ready","f6"])", true, {}, "⚠️ Failed to handle notification tap"},
      {"id of the wrong type", R"({"notificationType":"transcription_ready","fileId":7})", true, {},
       "⚠️ Failed to handle notification tap"},
      {"empty payload", "", true, {}, "👆 Notification selected with payload: "},
  };
  for (const auto& c : cases) {
    // A new capture per row, so a line logged by an earlier payload cannot satisfy this one.
    sessiontest::LogCapture log;
    FakeNavigator navigator;
    navigator.hasContext = c.hasContext;
    app::NotificationService service;
    service.setNavigator(&navigator);
    // Taps are ignored until this has finished.
    QCoro::waitFor(service.initialize());
    service.handleTap(c.payload);
    EXPECT_EQ(navigator.calls, c.navigation) << c.name;
    EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << log.messages().join('\n').toStdString();
  }
}

TEST(NotificationTaps, HaveNoEffectBeforeInitialisation) {
  sessiontest::LogCapture log;
  FakeNavigator navigator;
  app::NotificationService service;
  service.setNavigator(&navigator);
  const QString payload = R"({"notificationType":"transcription_ready","fileId":"f1"})";
  service.handleTap(payload);
  // The early tap is dropped, not kept for later: after initialisation the list holds one entry,
  // from the second tap alone.
  EXPECT_TRUE(navigator.calls.isEmpty());

  QCoro::waitFor(service.initialize());
  // The flag marks a tap that came while the app was in the background; it changes the log line,
  // not the navigation.
  service.handleTap(payload, true);
  EXPECT_EQ(navigator.calls, (QStringList{"recording:f1"}));
  EXPECT_TRUE(log.has("👆 Background notification tapped: " + payload));
}

// A push-messaging client that answers what it is told, or fails.
class FakePushClient : public app::PushMessagingClient {
 public:
  QCoro::Task<NotificationAuthorizationStatus> requestPermission(app::NotificationPermissionRequest request) override {
    // Recorded before the failure, so a test can see that the client was asked even when it
    // throws. The exception is held by the task and comes out where the task is awaited.
    requests.push_back(request);
    if (fail) throw std::runtime_error("client unavailable");
    co_return answer;
  }
  // Leaves requests alone, which lets a test tell reading the status from asking the user.
  QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() override {
    if (fail) throw std::runtime_error("client unavailable");
    co_return answer;
  }

  NotificationAuthorizationStatus answer = NotificationAuthorizationStatus::authorized;
  bool fail = false;
  std::vector<app::NotificationPermissionRequest> requests;
};

// The client's status is passed on as it is; only an exception is replaced, by notDetermined. In
// the failing row answer is authorized, so that status would show if the failure were overlooked.
TEST(NotificationPermission, RequestGivesTheClientsStatusOrNotDetermined) {
  struct Case {
    const char* name;
    NotificationAuthorizationStatus answer;
    bool fail;
    NotificationAuthorizationStatus expected;
    QString logLine;
  };
  const std::vector<Case> cases = {
      {"authorized", NotificationAuthorizationStatus::authorized, false, NotificationAuthorizationStatus::authorized,
       "✅ User granted notification permission"},
      {"provisional", NotificationAuthorizationStatus::provisional, false,
       NotificationAuthorizationStatus::provisional, "📝 User granted provisional notification permission"},
      {"denied", NotificationAuthorizationStatus::denied, false, NotificationAuthorizationStatus::denied,
       "⚠️ User declined notification permission"},
      {"client fails", NotificationAuthorizationStatus::authorized, true,
       NotificationAuthorizationStatus::notDetermined, "❌ Failed to request notification permission"},
  };
  for (const auto& c : cases) {
    sessiontest::LogCapture log;
    FakePushClient client;
    client.answer = c.answer;
    client.fail = c.fail;
    app::FirebaseMessagingService service(client);
    EXPECT_EQ(QCoro::waitFor(service.requestPermission()), c.expected) << c.name;
    EXPECT_TRUE(log.has(c.logLine)) << c.name;
    // One request also in the failing row: a failure is not tried again.
    ASSERT_EQ(client.requests.size(), 1u) << c.name;
    const auto& asked = client.requests.front();
    // Only alert, badge and sound are asked for; every other option has to stay off.
    EXPECT_TRUE(asked.alert && asked.badge && asked.sound) << c.name;
    EXPECT_FALSE(asked.announcement || asked.carPlay || asked.criticalAlert || asked.provisional ||
                 asked.providesAppNotificationSettings)
        << c.name;
  }
}

TEST(NotificationPermission, SettingsReadTheStatusWithoutAsking) {
  FakePushClient client;
  client.answer = NotificationAuthorizationStatus::denied;
  app::FirebaseMessagingService service(client);
  EXPECT_EQ(QCoro::waitFor(service.getNotificationSettings()).authorizationStatus,
            NotificationAuthorizationStatus::denied);
  EXPECT_TRUE(client.requests.empty());
  // The same service now gives notDetermined instead of the earlier denied, so the status is read
  // from the client each time and not remembered.
  client.fail = true;
  EXPECT_EQ(QCoro::waitFor(service.getNotificationSettings()).authorizationStatus,
            NotificationAuthorizationStatus::notDetermined);
}

TEST(NotificationPermission, BackgroundMessagesAreOnlyLogged) {
  sessiontest::LogCapture log;
  app::FirebaseMessagingService::onBackgroundMessage({"m1", QString("Transcript ready")});
  app::FirebaseMessagingService::onBackgroundMessage({"m2", std::nullopt});
  // The whole list is compared: a message with a title logs two lines, one without a title only
  // its id.
  EXPECT_EQ(log.messages(), (QStringList{"📬 Background message received: m1", "📬 Background notification: Transcript ready",
                                         "📬 Background message received: m2"}));
}

TEST(ShareIntake, InitialisesWithoutEverDeliveringFiles) {
  app::ShareHandlerService intake;
  QSignalSpy delivered(&intake, &app::ShareHandlerService::sharedFilesReceived);
  QCoro::waitFor(intake.initialize());
  // Lets events queued during initialisation run, so that a late delivery would be counted too.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered.size(), 0);
}

}  // namespace

// The desktop's notification server reports a click on a notification body
// as ActionInvoked with the "default" key; only notifications this app
// posted with a payload lead anywhere.
TEST(NotificationTaps, AClickReportedByTheNotificationServerOpensTheRecording) {
  // The server has to be on the bus before the center is built and posts to it. It cannot serve
  // when another server already holds the name, and then the test is skipped.
  FakeNotificationServer server;
  if (!server.isServing()) GTEST_SKIP() << "no session bus for a notification server";
  platform::FreedesktopNotificationCenter center;
  FakeNavigator navigator;
  app::NotificationService service(center);
  service.setNavigator(&navigator);
  QCoro::waitFor(service.initialize());

  service.show(QStringLiteral("Transcript ready"), QStringLiteral("Standup"),
               R"({"notificationType":"transcription_ready","fileId":"f1"})");
  platform::NotificationRequest plain;  // as the runner posts them: no payload
  plain.title = QStringLiteral("Upload finished");
  center.add(plain, {});
  // The calls cross the bus, so they arrive some time after show() and add() return. They keep
  // their order, so the one with the payload is first.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.received().size() == 2; }));
  const auto& tappable = server.received()[0];
  const auto& other = server.received()[1];
  // Actions are pairs of key and label: "default" with an empty label makes the body clickable.
  // Without a payload no action is offered.
  EXPECT_EQ(tappable.actions, (QStringList{"default", ""}));
  EXPECT_TRUE(other.actions.isEmpty());

  // Signals from one connection arrive in the order sent. When the last click has navigated, the
  // three before it have been handled as well, so a single entry in the list proves that they were
  // ignored. The ids given out so far are 7 and 8, so 99 belongs to nobody here.
  server.click(other.id);               // no payload of ours
  server.click(99);                     // another application's notification
  server.click(tappable.id, "archive");  // not the body click
  server.click(tappable.id);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !navigator.calls.isEmpty(); }));
  EXPECT_EQ(navigator.calls, (QStringList{"recording:f1"}));

  // A clicked or closed notification is forgotten.
  service.show(QStringLiteral("Transcript ready"), QString(),
               R"({"notificationType":"transcription_ready","fileId":"f2"})");
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.received().size() == 3; }));
  // The close is sent before the click on the same id, so that click finds nothing to open and f2
  // never shows in the list.
  server.close(server.received()[2].id);
  server.click(server.received()[2].id);
  server.click(tappable.id);
  // A last notification that does lead somewhere marks the end: once f3 is in the list, the clicks
  // sent before it have been dealt with.
  service.show(QStringLiteral("Transcript ready"), QString(),
               R"({"notificationType":"transcription_ready","fileId":"f3"})");
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.received().size() == 4; }));
  server.click(server.received()[3].id);
  ASSERT_TRUE(testsupport::waitUntil([&] { return navigator.calls.size() == 2; }));
  EXPECT_EQ(navigator.calls, (QStringList{"recording:f1", "recording:f3"}));
}

// The desktop's answer about notifications comes from this machine: the
// user's own switch, else whether a notification server is on the session bus.
TEST(DesktopNotificationPermission, AnswersFromTheNotificationServerAndTheUsersSwitch) {
  // Without a bus no row could put up a server, and the rows would not differ by it.
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  struct Case {
    const char* name;
    bool server;
    bool switchedOff;
    NotificationAuthorizationStatus expected;
  };
  // The user's switch is stronger than the server: switched off gives denied with or without one.
  // Only when it is not switched off does the server's presence decide.
  const std::vector<Case> cases = {
      {"no notification server", false, false, NotificationAuthorizationStatus::notDetermined},
      {"a notification server", true, false, NotificationAuthorizationStatus::authorized},
      {"switched off with a server", true, true, NotificationAuthorizationStatus::denied},
      {"switched off without a server", false, true, NotificationAuthorizationStatus::denied},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each row, which frees the name; otherwise the last row would still
    // find a server.
    std::optional<FakeNotificationServer> server;
    if (c.server) {
      server.emplace();
      ASSERT_TRUE(server->isServing()) << c.name;
    }
    bool switchedOff = c.switchedOff;
    // The lambda refers to the local variable, which is declared before the client and so outlives
    // it.
    app::DesktopPushMessagingClient client([&switchedOff] { return switchedOff; });
    app::FirebaseMessagingService service(client);
    EXPECT_EQ(QCoro::waitFor(service.getNotificationSettings()).authorizationStatus, c.expected) << c.name;
    EXPECT_EQ(QCoro::waitFor(service.requestPermission()), c.expected) << c.name << ": asking changes nothing";
  }
}
