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
    calls << QStringLiteral("forceRefreshScreenCapturePermission");
    auto waiting = app::Clock::current().sleep(std::chrono::milliseconds(300));
    co_await waiting;
    co_return screen;
  }
};

class PermissionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    window.show();
  }
  // Opens the dialog; its answer lands in `answer`.
  void open(bool microphoneMissing, bool screenMissing) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last dialog's widgets
    [](PermissionDialog* self, bool m, bool s) -> QCoro::Task<> {
      auto showing = PermissionDeniedDialog::show(&self->window, m, s, self->permissions);
      self->answer = co_await showing;
    }(this, microphoneMissing, screenMissing);
    testsupport::drainEvents();
    content = window.findChild<PermissionDeniedContent*>();
    ASSERT_NE(content, nullptr);
    connect();
  }
  void connect() {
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
  void advance(std::chrono::milliseconds by) {
    time.clock.advance(by);
    testsupport::drainEvents();
  }

  sessiontest::VirtualTime time;
  QWidget window;
  SlowPermissions permissions;
  PermissionDeniedContent* content = nullptr;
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
    EXPECT_TRUE(text("permissionDescription").startsWith(QString::fromLatin1(c.description)));
    EXPECT_EQ(text("microphonePermissionStatus"), QString::fromLatin1(c.microphoneStatus));
    EXPECT_EQ(text("screenCapturePermissionStatus"), QString::fromLatin1(c.screenStatus));
    click("permissionOpenSettingsButton");
    EXPECT_TRUE(permissions.calls.contains(QStringLiteral("openSystemSettings:") + c.pane));
    EXPECT_FALSE(answer.has_value()) << "Open Settings keeps the dialog open";
    click("permissionCancelButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
  }
}

TEST_F(PermissionDialog, AGrantedMicrophoneTurnsItsRowAndSettingsMovesOnToTheScreen) {
  permissions.microphone = permissions.screen = false;
  open(true, true);
  advance(std::chrono::milliseconds(1900));
  EXPECT_TRUE(permissions.calls.isEmpty()) << "no re-check before 2 s";
  permissions.microphone = true;
  // Back from System Settings: at once, without waiting for the tick.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  advance(std::chrono::milliseconds(300));
  EXPECT_EQ(text("microphonePermissionStatus"), QStringLiteral("Granted"));
  EXPECT_EQ(text("screenCapturePermissionStatus"), QStringLiteral("Required"));
  EXPECT_FALSE(answer.has_value());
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
  EXPECT_EQ(permissions.calls.count(QStringLiteral("forceRefreshScreenCapturePermission")), 2);
  advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_EQ(closes, 1);
  // The microphone was not missing: it was never waited for.
  permissions.calls.clear();
  advance(std::chrono::seconds(5));
  EXPECT_TRUE(permissions.calls.isEmpty()) << "no re-check after closing";
}

}  // namespace
