// The "Permission Required" dialog as the user sees it: which rows, which
// pane "Open Settings" opens, the 2 s re-check and the re-check on return to
// the app, and that it closes itself exactly once.
#include "ChannelCall.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"
#include "SessionTestKit.h"

#include "features/recording/PermissionDeniedDialog.h"
#include "utils/Clock.h"
#include "widgets/DialogRoute.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using app::PermissionDeniedContent;
using app::PermissionDeniedDialog;

// Its screen re-check takes a while, so that a tick and a resume overlap.
class SlowPermissions : public recordingtest::ScriptedPermissions {
 public:
  QCoro::Task<bool> forceRefreshScreenCapturePermission() override {
    // Recorded before the sleep, so calls counts re-checks that were started, not finished. The
    // answer is read after the 300 ms and reflects the value of screen at that moment.
    calls << QStringLiteral("forceRefreshScreenCapturePermission");
    auto waiting = app::Clock::current().sleep(std::chrono::milliseconds(300));
    co_await waiting;
    co_return screen;
  }
};

// The coroutine started by open() writes into the fixture when the dialog closes. Each test
// therefore closes its dialog and waits for answer before it ends or opens the next one.
class PermissionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    window.show();
  }
  // Opens the dialog; its answer lands in `answer`.
  void open(bool microphoneMissing, bool screenMissing, QVariantMap details = {}) {
    // Widgets of a closed dialog may still await deletion as children of window, and the
    // findChild() below could return the old content instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last dialog's widgets
    // Everything comes in as a parameter and is copied into the coroutine's frame; captures would
    // be gone with the temporary lambda. The returned task is dropped, and the coroutine goes on
    // by itself until the dialog answers.
    [](PermissionDialog* self, bool m, bool s, QVariantMap d) -> QCoro::Task<> {
      auto showing = PermissionDeniedDialog::show(&self->window, m, s, self->permissions, d);
      self->answer = co_await showing;
    }(this, microphoneMissing, screenMissing, std::move(details));
    testsupport::drainEvents();
    content = window.findChild<PermissionDeniedContent*>();
    // An ASSERT in a helper leaves just the helper: the test itself runs on.
    ASSERT_NE(content, nullptr);
    connect();
  }
  void connect() {
    // Counts each closed signal, so a dialog that closes twice would show as 2. The count is not
    // reset by open() and adds up over a test's dialogs.
    QObject::connect(app::DialogRoute::of(content), &app::DialogRoute::closed, [this] { ++closes; });
  }
  QString text(const char* name) const {
    auto* label = content->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
  }
  void click(const char* name) {
    auto* button = content->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    testsupport::drainEvents();
  }
  // Moves virtual time and then runs what came due, so no test waits for real seconds.
  void advance(std::chrono::milliseconds by) {
    time.clock.advance(by);
    testsupport::drainEvents();
  }

  sessiontest::VirtualTime time;
  QWidget window;
  SlowPermissions permissions;
  PermissionDeniedContent* content = nullptr;
  // Empty while the dialog is open, false after Cancel and true once the missing permissions were
  // granted.
  std::optional<bool> answer;
  int closes = 0;
};

TEST_F(PermissionDialog, RowsDescriptionAndTheSettingsPaneFollowWhatWasMissing) {
  struct Case {
    const char* name;
    bool microphone, screen;
    const char* description;
    const char* microphoneStatus;
    const char* screenStatus;
    const char* pane;
  };
  const std::vector<Case> cases = {
      {"both", true, true, "Vantrel needs Microphone and Screen Recording permissions", "Required", "Required", "microphone"},
      {"microphone", true, false, "Vantrel needs Microphone access to record audio.", "Required", "<none>", "microphone"},
      {"screen", false, true, "Vantrel needs Screen Recording permission to capture", "<none>", "Required", "screenCapture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    permissions.calls.clear();
    permissions.microphone = permissions.screen = false;
    answer.reset();
    open(c.microphone, c.screen);
    // Compares the beginning alone; the full wording is checked in the test of the descriptions.
    EXPECT_TRUE(text("permissionDescription").startsWith(QString::fromLatin1(c.description)));
    EXPECT_EQ(text("microphonePermissionStatus"), QString::fromLatin1(c.microphoneStatus));
    EXPECT_EQ(text("screenCapturePermissionStatus"), QString::fromLatin1(c.screenStatus));
    click("permissionOpenSettingsButton");
    EXPECT_TRUE(permissions.calls.contains(QStringLiteral("openSystemSettings:") + c.pane));
    EXPECT_FALSE(answer.has_value()) << "Open Settings keeps the dialog open";
    click("permissionCancelButton");
    // The answer comes when the coroutine resumes, which can be later than the click, so the event
    // loop is run until it is there.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
  }
}

TEST_F(PermissionDialog, AGrantedMicrophoneTurnsItsRowAndSettingsMovesOnToTheScreen) {
  permissions.microphone = permissions.screen = false;
  open(true, true);
  // 100 ms short of the first tick, so a re-check seen after the resume cannot be blamed on the
  // timer.
  advance(std::chrono::milliseconds(1900));
  EXPECT_TRUE(permissions.calls.isEmpty()) << "no re-check before 2 s";
  permissions.microphone = true;
  // Back from System Settings: at once, without waiting for the tick.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // The resume's re-check starts at 1900 ms and its slow screen answer comes at 2200 ms. The tick
  // at 2000 ms starts another that would need until 2300 ms, so the new row text comes from the
  // resume.
  advance(std::chrono::milliseconds(300));
  EXPECT_EQ(text("microphonePermissionStatus"), QStringLiteral("Granted"));
  EXPECT_EQ(text("screenCapturePermissionStatus"), QStringLiteral("Required"));
  EXPECT_FALSE(answer.has_value());
  // The microphone is granted now, so the same button leads to the pane of the permission still
  // missing.
  click("permissionOpenSettingsButton");
  EXPECT_TRUE(permissions.calls.contains(QStringLiteral("openSystemSettings:screenCapture")));
  click("permissionCancelButton");
  ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
}

TEST_F(PermissionDialog, ClosesItselfExactlyOnceWhenATickAndAResumeOverlap) {
  permissions.microphone = true;
  permissions.screen = false;
  open(false, true);
  permissions.screen = true;
  advance(std::chrono::milliseconds(2000));  // the tick's re-check is under way
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);  // and the resume's
  testsupport::drainEvents();
  // Makes sure that two re-checks really overlap; with a single one, the count of one close
  // further down would prove nothing.
  EXPECT_EQ(permissions.calls.count(QStringLiteral("forceRefreshScreenCapturePermission")), 2);
  // Both re-checks sleep 300 ms from the same moment, so 400 ms lets both finish. Each finds the
  // screen granted, yet the dialog may close and answer once.
  advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_EQ(closes, 1);
  // The microphone was not missing: it was never waited for.
  permissions.calls.clear();
  // Five seconds would hold two more ticks of 2 s, so a timer left running would be noticed.
  advance(std::chrono::seconds(5));
  EXPECT_TRUE(permissions.calls.isEmpty()) << "no re-check after closing";
}

// The runner says what is missing on this machine; without its word the
// dialog gives a general line that names no other platform's settings.
TEST_F(PermissionDialog, TheDescriptionSaysWhatIsMissingOnThisMachine) {
  const QString noServer = QStringLiteral("No sound server is running. Start PulseAudio or PipeWire and try again.");
  const QString wayland =
      QStringLiteral("Screen capture is not available in a Wayland session. Log in to an X11 session to record the screen.");
  struct Case {
    const char* name;
    bool microphone, screen;
    QVariantMap details;
    QString description;
  };
  // Each missing permission adds its own sentence, the microphone's first, joined by a space. The
  // runner's detail replaces the general sentence for that permission alone: with both missing and
  // a detail for the microphone, the result is that detail followed by the general line about the
  // screen.
  const std::vector<Case> cases = {
      {"microphone, with its detail", true, false, {{"microphone", noServer}}, noServer},
      {"screen, with its detail", false, true, {{"screenCapture", wayland}}, wayland},
      {"both, with both details", true, true, {{"microphone", noServer}, {"screenCapture", wayland}},
       noServer + " " + wayland},
      {"both, the microphone's detail only", true, true, {{"microphone", noServer}},
       noServer + " Vantrel needs Screen Recording permission to capture the screen."},
      {"a detail of a permission not missing is not shown", true, false, {{"screenCapture", wayland}},
       "Vantrel needs Microphone access to record audio. Check that a microphone is connected and that the sound "
       "server is running."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionDeniedDialog::description(c.microphone, c.screen, c.details), c.description);
  }
  for (const bool m : {false, true}) {
    for (const bool s : {false, true}) {
      // With nothing missing there is nothing to describe, so three combinations remain.
      if (!m && !s) continue;
      EXPECT_FALSE(PermissionDeniedDialog::description(m, s).contains(QStringLiteral("System Settings")));
    }
  }

  // Shown with the runner's detail, and told anew at each re-check.
  permissions.microphone = false;
  permissions.details = {{"microphone", noServer}};
  open(true, false, permissions.details);
  EXPECT_EQ(text("permissionDescription"), noServer);
  const QString noMicrophone =
      QStringLiteral("No microphone found. Connect a microphone or add an input device in the sound settings.");
  // Changes what the next re-check reads, not what was passed to open(). The tick after 2 s has to
  // fetch the details again for the new text to appear.
  permissions.details = {{"microphone", noMicrophone}};
  advance(std::chrono::seconds(2));
  EXPECT_EQ(text("permissionDescription"), noMicrophone);
  click("permissionCancelButton");
  ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
}

TEST_F(PermissionDialog, OpenSettingsSaysWhatToDoWhenTheSettingsCannotOpen) {
  struct Case {
    const char* name;
    std::optional<QString> instead;
  };
  const std::vector<Case> cases = {
      {"the settings opened", std::nullopt},
      {"no settings program", QStringLiteral("Install pavucontrol or gnome-control-center to change the sound settings.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    permissions.microphone = false;
    // nullopt means that the settings opened; a text is what the user should do instead.
    permissions.settingsInstead = c.instead;
    answer.reset();
    open(true, false);
    auto* message = content->findChild<QLabel*>(QStringLiteral("permissionSettingsMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isVisible()) << "nothing to say before Open Settings";
    click("permissionOpenSettingsButton");
    // isVisible() is true only when the parents are shown as well, which is why the fixture shows
    // its window.
    EXPECT_EQ(message->isVisible(), c.instead.has_value());
    if (c.instead) EXPECT_EQ(message->text(), *c.instead);
    click("permissionCancelButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
  }
}

// The permission answer and the settings answer as the runner sends them.
TEST(PermissionsAnswer, TheRunnersDetailsAndSettingsMessageReachTheApp) {
  engine::BinaryMessenger messenger;
  QVariant permissionAnswer;
  QVariant settingsAnswer;
  const engine::MethodChannel permissionsChannel(messenger.runner(), QString::fromLatin1(engine::channels::kPermissions));
  // Captures the two answers by reference, so the cases below change what the runner says by
  // assigning to them, without a new handler. Any other method is answered as not implemented.
  permissionsChannel.setMethodCallHandler([&](const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method == QLatin1String("checkPermissions")) return result.success(permissionAnswer);
    if (call.method == QLatin1String("checkScreenCapturePermissionSimple")) return result.success(false);
    if (call.method == QLatin1String("openSystemSettings")) return result.success(settingsAnswer);
    result.notImplemented();
  });
  const engine::MethodChannel windowControl(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl));
  windowControl.setMethodCallHandler([](const engine::MethodCall&, const engine::MethodResult& result) { result.success(true); });
  recordingtest::PermissionsStore store;
  app::PermissionsService service(&messenger.app(), *store.store_);

  const QString longText(1000, QLatin1Char('x'));
  struct Case {
    const char* name;
    QVariantMap details;
    QVariantMap expected;  // the "details" the app reads; empty: none
  };
  // Just known keys with text values get through: "camera" is unknown and 7 is not a text, so that
  // case ends with no details. A text of 1000 characters is cut to its first 300.
  const std::vector<Case> cases = {
      {"a detail per permission", {{"microphone", "No microphone found."}, {"screenCapture", "No X11 session."}},
       {{"microphone", "No microphone found."}, {"screenCapture", "No X11 session."}}},
      {"none", {}, {}},
      {"unknown keys and other types are dropped", {{"camera", "No camera."}, {"microphone", 7}}, {}},
      {"a long text is cut", {{"microphone", longText}}, {{"microphone", QString(300, QLatin1Char('x'))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap answer{{"microphone", false}, {"screenCapture", false}, {"accessibility", true}};
    // Without details the key is left out, so the "none" case tests an answer that lacks it and
    // not one with an empty map.
    if (!c.details.isEmpty()) answer.insert("details", c.details);
    permissionAnswer = answer;
    const QVariantMap read = QCoro::waitFor(service.checkPermissions());
    EXPECT_EQ(read.value("microphone"), QVariant(false));
    EXPECT_EQ(read.value("details").toMap(), c.expected);
    // A missing key also reads as an empty map, so the comparison above cannot tell the two apart.
    // This one requires that the key itself is absent.
    EXPECT_EQ(read.contains("details"), !c.expected.isEmpty());
  }

  struct Settings {
    const char* name;
    QVariant answer;
    std::optional<QString> instead;
  };
  // An invalid answer counts as opened, so nothing is shown for a runner that sends none. When
  // "opened" is false, the runner's message is used, or a general sentence if it gave none.
  const std::vector<Settings> settings = {
      {"opened", QVariantMap{{"opened", true}, {"message", ""}}, std::nullopt},
      {"an older runner's empty answer", QVariant(), std::nullopt},
      {"not opened, with the runner's message", QVariantMap{{"opened", false}, {"message", "Install pavucontrol."}},
       QStringLiteral("Install pavucontrol.")},
      {"not opened, no message", QVariantMap{{"opened", false}}, QStringLiteral("The settings could not be opened.")},
  };
  for (const Settings& c : settings) {
    SCOPED_TRACE(c.name);
    settingsAnswer = c.answer;
    EXPECT_EQ(QCoro::waitFor(service.openSystemSettings(QStringLiteral("microphone"))), c.instead);
  }
  // The handler refers to local variables of this test, so it is taken off before they go out of
  // scope.
  permissionsChannel.setMethodCallHandler({});
  windowControl.setMethodCallHandler({});
}

}  // namespace
