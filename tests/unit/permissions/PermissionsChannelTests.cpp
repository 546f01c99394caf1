#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/permissions/DisplayProbe.h"
#include "runner/channels/PermissionsChannel.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using engine::MethodResponse;

namespace {

QStringList consoleLines;
void captureLine(const QString& line) { consoleLines << line; }

struct World {
  bool microphone = true;
  platform::DisplayCapabilities display{true, true, true, 1, 3, {}};
};

struct Harness {
  explicit Harness(World& world)
      : channel(messenger.runner(), settings,
                runner::PermissionProbes{[&world] { return world.microphone; }, [&world] { return world.display; }}) {
    runner::setConsoleSink(captureLine);
    consoleLines.clear();
  }
  ~Harness() { runner::setConsoleSink(nullptr); }

  QVariant call(const QString& method, const QVariant& arguments = {}) {
    const std::optional<MethodResponse> response =
        testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.permissions"), method, arguments, 2000);
    EXPECT_TRUE(response.has_value()) << method.toStdString();
    EXPECT_FALSE(response && response->isError()) << method.toStdString();
    return response ? response->value : QVariant();
  }
  bool flag() const { return settings.boolean("ScreenCapturePermissionExplicitlyGranted").value_or(false); }

  engine::BinaryMessenger messenger;
  runner::RunnerSettings settings;
  runner::PermissionsChannel channel;
};

QVariantMap permissions(bool microphone, bool screen, bool accessibility) {
  return {{"microphone", microphone}, {"screenCapture", screen}, {"accessibility", accessibility}};
}

}  // namespace

TEST(PermissionsChannel, AnswersWhatTheSoundServerAndDisplayOffer) {
  struct Case {
    const char* name;
    bool microphone;
    platform::DisplayCapabilities display;
    QVariantMap expected;
  };
  const std::vector<Case> cases = {
      {"everything there", true, {true, true, true, 1, 2, {}}, permissions(true, true, true)},
      {"no sound input", false, {true, true, true, 1, 2, {}}, permissions(false, true, true)},
      {"display without shared memory", true, {true, false, true, 1, 2, {}}, permissions(true, false, true)},
      {"display without XTEST", true, {true, true, false, 1, 2, {}}, permissions(true, true, false)},
      {"no display", true, {false, false, false, 0, 0, "No display"}, permissions(true, false, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world{c.microphone, c.display};
    Harness h(world);
    EXPECT_EQ(h.call("checkPermissions").toMap(), c.expected);
    const QStringList first = consoleLines;
    consoleLines.clear();
    EXPECT_EQ(h.call("checkPermissionsWithRefresh").toMap(), c.expected);
    // Only the first one runs the system-audio check.
    EXPECT_TRUE(first.join('\n').contains("🔊 Checking screen recording permission for system audio..."));
    EXPECT_FALSE(consoleLines.join('\n').contains("🔊 Checking"));
    EXPECT_EQ(h.call("requestMicrophonePermission").toBool(), c.microphone);
    EXPECT_EQ(h.call("requestScreenCapturePermission").toBool(), c.expected["screenCapture"].toBool());
    EXPECT_EQ(h.call("forceRefreshScreenCapturePermission").toBool(), c.expected["screenCapture"].toBool());
  }
}

TEST(PermissionsChannel, TheExplicitGrantRecordFollowsTheSystemAndNeverSaysYesAlone) {
  World world;
  Harness h(world);
  EXPECT_TRUE(h.call("checkScreenCapturePermissionSimple").toBool());
  EXPECT_TRUE(h.flag()) << "a check that sees the right records it";

  world.display.sharedMemoryImages = false;  // the right is gone
  EXPECT_FALSE(h.call("checkPermissions").toMap()["screenCapture"].toBool());
  EXPECT_FALSE(h.flag());
  EXPECT_TRUE(consoleLines.contains(
      "🔍 ScreenCapturePermissionService: Simple check - explicit record exists but system says no, clearing flag"));

  EXPECT_TRUE(h.call("markScreenCapturePermissionGranted").isNull());
  EXPECT_TRUE(h.flag());
  EXPECT_FALSE(h.call("checkScreenCapturePermission").toBool()) << "the record must not turn a no into a yes";
  EXPECT_EQ(h.call("debugScreenCapturePermission").toMap(),
            (QVariantMap{{"systemGranted", false}, {"explicitlyGranted", false}, {"accessibilityGranted", true},
                         {"macOSVersion", "14.4+"}}));
  world.display.sharedMemoryImages = true;
  h.call("checkScreenCapturePermissionSimple");
  EXPECT_TRUE(h.call("resetScreenCapturePermissionState").isNull());
  EXPECT_FALSE(h.flag());
}

TEST(PermissionsChannel, OpenSystemSettingsRunsTheConfiguredCommandWithThePaneAsOneArgument) {
  World world;
  Harness h(world);
  QTemporaryDir dir;
  const QString out = dir.filePath("panes");
  // The command writes its last argument to a file; the arguments never meet a shell.
  h.settings.setValue(runner::PermissionsChannel::kOpenSettingsCommandKey,
                      QStringList{"/bin/sh", "-c", "printf '%s\\n' \"$1\" >> \"$0\"", out});
  struct Case {
    QVariant arguments;
    const char* pane;
    bool warns;
  };
  const std::vector<Case> cases = {
      {QVariant(), "microphone", false},
      {QVariantMap{{"type", "screenCapture"}}, "screenCapture", false},
      {QVariantMap{{"type", "accessibility"}}, "accessibility", false},
      {QVariantMap{{"type", 7}}, "microphone", false},
      {QStringLiteral("screenCapture"), "microphone", false},
      {QVariantMap{{"type", "camera; rm -rf /"}}, "microphone", true},
  };
  QStringList expected;
  for (const auto& c : cases) {
    consoleLines.clear();
    EXPECT_TRUE(h.call("openSystemSettings", c.arguments).isNull());
    EXPECT_EQ(consoleLines.join('\n').contains("⚠️ Unknown permission type: "), c.warns) << c.pane;
    expected << c.pane;
    testsupport::waitUntil([&] {
      QFile file(out);
      return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').size() > expected.size();
    }, 3000);
  }
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), expected);
}

TEST(PermissionsChannel, UnlistedMethodsAreNotImplemented) {
  World world;
  Harness h(world);
  std::optional<MethodResponse> response;
  engine::MethodChannel(h.messenger.app(), QStringLiteral("io.vantrel.app.permissions"))
      .invokeMethod("requestCameraPermission", {}, [&](const MethodResponse& r) { response = r; });
  testsupport::waitUntil([&] { return response.has_value(); }, 2000);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->isNotImplemented());
}

TEST(DisplayProbe, SeesTheTestDisplaysExtensions) {
  const auto display = platform::probeDisplay();
  ASSERT_TRUE(display.connected) << display.error.toStdString();
  EXPECT_TRUE(display.sharedMemoryImages);
  EXPECT_TRUE(display.syntheticInput);
  EXPECT_EQ(display.screens, 1);
}
