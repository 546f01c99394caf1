/*
 * Checks the runner's permissions channel from the app's side, and the display probe that tells it
 * what the screen can do. Most channel tests change a World, which the injected probes read at
 * call time, send a method through the messenger and compare the answer, the captured console
 * lines and the stored grant record. The tests of the settings command and of the desktop programs
 * start real child processes and wait for the file those write. The DisplayProbe tests ask the
 * real X display, so they need one to be running.
 */
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/permissions/DisplayProbe.h"
#include "runner/channels/PermissionsChannel.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <map>
#include <chrono>
#include <thread>

using engine::MethodResponse;

namespace {

// File-wide because captureLine is a plain function and has nowhere else to put the lines. Each
// Harness empties it at the start.
QStringList consoleLines;
void captureLine(const QString& line) { consoleLines << line; }

using runner::MicrophoneState;

// What the fake probes report. The default has every right available; a test may change a field
// while the channel is running.
struct World {
  MicrophoneState microphone = MicrophoneState::available;
  platform::DisplayCapabilities display{true, true, true, 1, 3, {}};
};

// A permissions channel on the runner's end of its own messenger. The probes hold the World by
// reference, so declare the World before the Harness.
struct Harness {
  explicit Harness(World& world)
      : channel(messenger.runner(), settings,
                runner::PermissionProbes{[&world] { return world.microphone; }, [&world] { return world.display; }}) {
    runner::setConsoleSink(captureLine);
    consoleLines.clear();
  }
  // Takes the global sink off again, so that lines logged after this test do not land in the
  // buffer.
  ~Harness() { runner::setConsoleSink(nullptr); }

  // Sends one method from the app's end. A missing or error answer fails the test but does not
  // stop it: the caller then goes on with the value at hand, or a null one.
  QVariant call(const QString& method, const QVariant& arguments = {}) {
    const std::optional<MethodResponse> response =
        testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.permissions"), method, arguments, 2000);
    EXPECT_TRUE(response.has_value()) << method.toStdString();
    EXPECT_FALSE(response && response->isError()) << method.toStdString();
    return response ? response->value : QVariant();
  }
  // Reads the stored record straight from the settings, past the channel, and takes a missing key
  // as not granted.
  bool flag() const { return settings.boolean("ScreenCapturePermissionExplicitlyGranted").value_or(false); }

  // The channel is built from the messenger and the settings, so it must stay declared after them;
  // that also destroys it first.
  engine::BinaryMessenger messenger;
  runner::RunnerSettings settings;
  runner::PermissionsChannel channel;
};

// Builds the map that checkPermissions answers. details holds a reason for a missing right and no
// entry for a granted one, hence the empty default.
QVariantMap permissions(bool microphone, bool screen, bool accessibility, QVariantMap details = {}) {
  return {{"microphone", microphone}, {"screenCapture", screen}, {"accessibility", accessibility}, {"details", details}};
}

const QString kNoServer = "No sound server is running. Start PulseAudio or PipeWire and try again.";
const QString kNoMicrophone = "No microphone found. Connect a microphone or add an input device in the sound settings.";
const QString kNoDisplay = "No X display is available. Start the app in an X11 session and try again.";
const QString kWaylandScreen =
    "Screen capture is not available in a Wayland session. Log in to an X11 session to record the screen.";
const QString kWaylandKeys =
    "The dictation key and pasting are not available in a Wayland session. Log in to an X11 session to use them.";

}  // namespace

TEST(PermissionsChannel, AnswersWhatTheSoundServerAndDisplayOfferWithAReasonForEachMissingRight) {
  struct Case {
    const char* name;
    MicrophoneState microphone;
    platform::DisplayCapabilities display;
    QVariantMap expected;
  };
  const platform::DisplayCapabilities x11{true, true, true, 1, 2, {}};
  // The display is connected but lacks both features, as an X display without the extensions
  // would. The flag set next is what makes the expected reasons speak of Wayland instead of
  // MIT-SHM and XTEST.
  platform::DisplayCapabilities wayland{true, false, false, 1, 2, {}};
  wayland.waylandSession = true;
  const std::vector<Case> cases = {
      {"everything there", MicrophoneState::available, x11, permissions(true, true, true)},
      {"no sound server", MicrophoneState::noSoundServer, x11,
       permissions(false, true, true, {{"microphone", kNoServer}})},
      {"only the speakers' monitor", MicrophoneState::noMicrophone, x11,
       permissions(false, true, true, {{"microphone", kNoMicrophone}})},
      {"display without shared memory", MicrophoneState::available, {true, false, true, 1, 2, {}},
       permissions(true, false, true,
                   {{"screenCapture",
                     "This X display does not offer shared-memory images (MIT-SHM). Record on a local X11 display."}})},
      {"display without XTEST", MicrophoneState::available, {true, true, false, 1, 2, {}},
       permissions(true, true, false,
                   {{"accessibility", "This X display does not offer synthetic keys (XTEST), which pasting needs. "
                                      "Use an X server with XTEST."}})},
      {"no display", MicrophoneState::available, {false, false, false, 0, 0, "No display"},
       permissions(true, false, false, {{"screenCapture", kNoDisplay}, {"accessibility", kNoDisplay}})},
      {"wayland session", MicrophoneState::available, wayland,
       permissions(true, false, false, {{"screenCapture", kWaylandScreen}, {"accessibility", kWaylandKeys}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world{c.microphone, c.display};
    Harness h(world);
    EXPECT_EQ(h.call("checkPermissions").toMap(), c.expected);
    // Kept as a copy because the buffer is cleared before the second call, whose log is judged by
    // itself.
    const QStringList first = consoleLines;
    consoleLines.clear();
    EXPECT_EQ(h.call("checkPermissionsWithRefresh").toMap(), c.expected);
    // Only the first one runs the system-audio check; each reason is logged.
    EXPECT_TRUE(first.join('\n').contains("🔊 Checking screen recording permission for system audio..."));
    EXPECT_FALSE(consoleLines.join('\n').contains("🔊 Checking"));
    // Walks the reasons of the missing rights; for the row with everything there the map is empty
    // and nothing is checked.
    for (const QVariant& reason : c.expected["details"].toMap()) {
      EXPECT_TRUE(first.join('\n').contains(reason.toString())) << reason.toString().toStdString();
    }
    // The request methods answer a bare bool, and it must agree with the check: asking cannot
    // grant what the system does not offer.
    EXPECT_EQ(h.call("requestMicrophonePermission").toBool(), c.expected["microphone"].toBool());
    EXPECT_EQ(h.call("requestScreenCapturePermission").toBool(), c.expected["screenCapture"].toBool());
    EXPECT_EQ(h.call("forceRefreshScreenCapturePermission").toBool(), c.expected["screenCapture"].toBool());
  }
}

TEST(PermissionsChannel, TheExplicitGrantRecordFollowsTheSystemAndNeverSaysYesAlone) {
  World world;
  Harness h(world);
  EXPECT_TRUE(h.call("checkScreenCapturePermissionSimple").toBool());
  EXPECT_TRUE(h.flag()) << "a check that sees the right records it";

  // The channel is already running; the probe reads the World anew, so the next check sees the
  // loss.
  world.display.sharedMemoryImages = false;  // the right is gone
  EXPECT_FALSE(h.call("checkPermissions").toMap()["screenCapture"].toBool());
  // The general check clears the record too, not just the simple one used above.
  EXPECT_FALSE(h.flag());
  EXPECT_TRUE(consoleLines.contains(
      "🔍 ScreenCapturePermissionService: Simple check - explicit record exists but system says no, clearing flag"));

  // Sets the record while the display still says no, which is the contradiction the next check has
  // to settle.
  EXPECT_TRUE(h.call("markScreenCapturePermissionGranted").isNull());
  EXPECT_TRUE(h.flag());
  EXPECT_FALSE(h.call("checkScreenCapturePermission").toBool()) << "the record must not turn a no into a yes";
  // explicitlyGranted is false although it was marked a moment ago, because the check in between
  // cleared the record. Synthetic keys were not touched, so accessibility stays true.
  EXPECT_EQ(h.call("debugScreenCapturePermission").toMap(),
            (QVariantMap{{"systemGranted", false}, {"explicitlyGranted", false}, {"accessibilityGranted", true},
                         {"macOSVersion", "14.4+"}}));
  world.display.sharedMemoryImages = true;
  // Sees the right again and so records it, which gives the reset something to clear.
  h.call("checkScreenCapturePermissionSimple");
  EXPECT_TRUE(h.call("resetScreenCapturePermissionState").isNull());
  EXPECT_FALSE(h.flag());
}

TEST(PermissionsChannel, OpenSystemSettingsRunsTheConfiguredCommandWithThePaneAsOneArgument) {
  World world;
  Harness h(world);
  QTemporaryDir dir;
  // In sh -c the word after the script becomes $0 and the following one $1. So this path is $0,
  // and the pane that the channel appends is the $1 that printf writes.
  const QString out = dir.filePath("panes");
  // The command writes its last argument to a file; the arguments never meet a shell.
  h.settings.setValue(runner::PermissionsChannel::kOpenSettingsCommandKey,
                      QStringList{"/bin/sh", "-c", "printf '%s\\n' \"$1\" >> \"$0\"", out});
  struct Case {
    QVariant arguments;
    const char* pane;
    bool warns;
  };
  // No arguments, a type that is not a string and arguments that are not a map all fall back to
  // the microphone pane silently. An unknown string falls back as well, but with a warning, and
  // its text must not reach the command.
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
    EXPECT_EQ(h.call("openSystemSettings", c.arguments).toMap(), (QVariantMap{{"opened", true}, {"message", ""}}));
    EXPECT_EQ(consoleLines.join('\n').contains("⚠️ Unknown permission type: "), c.warns) << c.pane;
    expected << c.pane;
    // The answer can come before the command has written its line. Every line ends in a newline,
    // so n lines split into n + 1 parts: after the first row "microphone\n" gives 2 parts, more
    // than the 1 expected entry. Waiting here also keeps the rows' lines in order.
    testsupport::waitUntil([&] {
      QFile file(out);
      return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').size() > expected.size();
    }, 3000);
  }
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), expected);
}

TEST(PermissionsChannel, OpenSystemSettingsFindsTheDesktopsSoundSettingsOrSaysWhatToInstall) {
  // Stand-ins for the desktops' programs write their arguments to a file.
  QTemporaryDir dir;
  const QString out = dir.filePath("ran");
  // Writes an executable script that appends its own name and its arguments to the out file. The
  // ASSERT needs a function returning void, and on failure it leaves this lambda alone, not the
  // test.
  const auto program = [&](const QString& folder, const QString& name) {
    QDir().mkpath(dir.filePath(folder));
    QFile file(dir.filePath(folder + "/" + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, out).toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
  };
  program("both", "gnome-control-center");
  program("both", "pavucontrol");
  program("pavucontrol", "pavucontrol");
  // The folder exists but is empty, so a search of PATH finds no program there.
  QDir().mkpath(dir.filePath("none"));
  const QString install = "No sound settings program found. Install pavucontrol (or GNOME Settings) to choose a "
                          "microphone, or open your desktop's sound settings by hand.";
  struct Case {
    const char* name;
    QString path;
    QVariant arguments;
    QVariantMap expected;
    QString ran;
  };
  // Under Wayland the screen and key rows have a reason to answer with. They use the folder with
  // both programs, which shows that no sound program is opened for those panes.
  platform::DisplayCapabilities wayland{true, false, false, 1, 2, {}};
  wayland.waylandSession = true;
  const std::vector<Case> cases = {
      {"GNOME first", dir.filePath("both"), QVariant(), {{"opened", true}, {"message", ""}},
       "gnome-control-center sound"},
      {"then pavucontrol", dir.filePath("pavucontrol"), QVariantMap{{"type", "microphone"}},
       {{"opened", true}, {"message", ""}}, "pavucontrol "},
      {"neither", dir.filePath("none"), QVariant(), {{"opened", false}, {"message", install}}, {}},
      {"no pane for the screen", dir.filePath("both"), QVariantMap{{"type", "screenCapture"}},
       {{"opened", false}, {"message", kWaylandScreen}}, {}},
      {"no pane for synthetic keys", dir.filePath("both"), QVariantMap{{"type", "accessibility"}},
       {{"opened", false}, {"message", kWaylandKeys}}, {}},
  };
  const QByteArray savedPath = qgetenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's output, so that whatever appears was written by this row's
    // program.
    QFile::remove(out);
    World world;
    world.display = wayland;
    Harness h(world);
    // PATH is narrowed for the one call and put back right after it. The scripts still run, since
    // they name /bin/sh by its full path and echo is built into the shell.
    qputenv("PATH", c.path.toUtf8());
    EXPECT_EQ(h.call("openSystemSettings", c.arguments).toMap(), c.expected);
    qputenv("PATH", savedPath);
    if (c.ran.isEmpty()) continue;
    QString ran;
    testsupport::waitUntil([&] {
      QFile file(out);
      if (!file.open(QIODevice::ReadOnly)) return false;
      ran = QString::fromUtf8(file.readAll()).trimmed();
      // The shell creates the file before echo writes to it, so an empty file means the script is
      // not done yet.
      return !ran.isEmpty();
    }, 3000);
    // The script prints a space before its arguments, so without any the line is "pavucontrol ";
    // both sides are trimmed to make that space irrelevant.
    EXPECT_EQ(ran, c.ran.trimmed());
  }

  // A configured command still wins; one that cannot run says so.
  World world;
  Harness h(world);
  // A full path into the empty folder cannot be started, and the message has to name it so that
  // the user can find the wrong setting.
  h.settings.setValue(runner::PermissionsChannel::kOpenSettingsCommandKey, QStringList{dir.filePath("none/missing")});
  const QVariantMap failed = h.call("openSystemSettings").toMap();
  EXPECT_FALSE(failed["opened"].toBool());
  EXPECT_TRUE(failed["message"].toString().contains("none/missing")) << failed["message"].toString().toStdString();
}

TEST(DisplayProbe, AWaylandSessionOffersNeitherCaptureNorSyntheticKeys) {
  struct Case {
    const char* name;
    const char* sessionType;  // nullptr: unset
    const char* waylandDisplay;
    bool wayland;
  };
  // Either sign is enough for a Wayland session: a set WAYLAND_DISPLAY outweighs the session type
  // x11. An empty WAYLAND_DISPLAY counts as unset.
  const std::vector<Case> cases = {
      {"X11 session", "x11", nullptr, false},
      {"no session type", nullptr, nullptr, false},
      {"session type wayland", "wayland", nullptr, true},
      {"wayland display set", "x11", "wayland-0", true},
      {"wayland display empty", "tty", "", false},
  };
  const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
  const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
  // qgetenv gives an empty array both for an unset and for an empty variable, so whether it was
  // set is kept apart to restore the environment exactly.
  const bool hadType = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
  const bool hadDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
  const auto set = [](const char* name, const char* value) {
    if (value) qputenv(name, value);
    else qunsetenv(name);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("XDG_SESSION_TYPE", c.sessionType);
    set("WAYLAND_DISPLAY", c.waylandDisplay);
    const auto display = platform::probeDisplay();
    // The test's X server (standing in for XWayland) has both extensions.
    ASSERT_TRUE(display.connected);
    EXPECT_EQ(display.waylandSession, c.wayland);
    // The X server behind the test has both extensions in each row, so a false here comes from the
    // session and not from the server.
    EXPECT_EQ(display.sharedMemoryImages, !c.wayland);
    EXPECT_EQ(display.syntheticInput, !c.wayland);
  }
  set("XDG_SESSION_TYPE", hadType ? savedType.constData() : nullptr);
  set("WAYLAND_DISPLAY", hadDisplay ? savedDisplay.constData() : nullptr);
}

TEST(PermissionsChannel, ASlowSoundServerNeverHoldsUpTheEventLoopAndCallsMeanwhileShareOneProbe) {
  // The probe stands for a server that takes its whole time-out to answer.
  std::atomic<bool> release{false};
  // Atomic because the probe must run off the event loop's thread, while the test reads the count
  // and sets release on it.
  std::atomic<int> probes{0};
  runner::RunnerSettings settings;
  engine::BinaryMessenger messenger;
  runner::PermissionsChannel channel(
      messenger.runner(), settings,
      runner::PermissionProbes{[&] {
                                 ++probes;
                                 // Waits for release, but at most 500 times 10 ms, or 5 s, so the
                                 // probe ends even if release is never set.
                                 for (int i = 0; i < 500 && !release; ++i) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 }
                                 return MicrophoneState::noSoundServer;
                               },
                               [] { return platform::DisplayCapabilities{true, true, true, 1, 1, {}}; }});
  const QStringList methods{"checkPermissions", "checkPermissionsWithRefresh", "requestMicrophonePermission"};
  std::map<QString, MethodResponse> responses;
  // The three calls are sent before the test starts to wait, so the later two come in while the
  // first one's probe is still held.
  for (const QString& method : methods) {
    engine::MethodChannel(messenger.app(), QStringLiteral("io.vantrel.app.permissions"))
        .invokeMethod(method, {}, [&responses, method](const MethodResponse& r) { responses[method] = r; });
  }
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Release hangs on the event loop itself: the fifth tick comes after about 100 ms. If the
    // probe blocked the loop, the timer could not fire and the tick count below would stay too
    // low.
    if (++ticks == 5) release = true;
  });
  timer.start(20);
  ASSERT_TRUE(testsupport::waitUntil([&] { return responses.size() == 3; }, 5000));
  EXPECT_GE(ticks, 5) << "the event loop stood still while the sound server was asked";
  EXPECT_EQ(probes, 1);
  for (const QString& method : methods) {
    SCOPED_TRACE(method.toStdString());
    const QVariant value = responses[method].value;
    // The two check methods answer a map with a reason, the request method a bare bool.
    if (value.typeId() == QMetaType::QVariantMap) {
      EXPECT_FALSE(value.toMap()["microphone"].toBool());
      EXPECT_EQ(value.toMap()["details"].toMap()["microphone"].toString(), kNoServer);
    } else {
      EXPECT_EQ(value, QVariant(false));
    }
  }
  // A call after the answer probes again.
  ASSERT_TRUE(testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.permissions"),
                                       "requestMicrophonePermission", {}, 3000));
  // release is still true, so the second probe answered without waiting.
  EXPECT_EQ(probes, 2);
}

TEST(PermissionsChannel, UnlistedMethodsAreNotImplemented) {
  World world;
  Harness h(world);
  std::optional<MethodResponse> response;
  // Goes past Harness::call, which hands back just the value and so could not tell "not
  // implemented" from a success without one.
  engine::MethodChannel(h.messenger.app(), QStringLiteral("io.vantrel.app.permissions"))
      .invokeMethod("requestCameraPermission", {}, [&](const MethodResponse& r) { response = r; });
  testsupport::waitUntil([&] { return response.has_value(); }, 2000);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->isNotImplemented());
}

// Needs an X server with one screen and both extensions, and an environment without signs of a
// Wayland session, since those switch both features off.
TEST(DisplayProbe, SeesTheTestDisplaysExtensions) {
  const auto display = platform::probeDisplay();
  ASSERT_TRUE(display.connected) << display.error.toStdString();
  EXPECT_TRUE(display.sharedMemoryImages);
  EXPECT_TRUE(display.syntheticInput);
  EXPECT_EQ(display.screens, 1);
}
