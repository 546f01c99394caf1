// The real X11 layers under the test environment's Xvfb: raw key events of
// keys injected with XTest, the paste shortcut into a focused window, and
// the focused window as a real window manager (jwm) reports it.
#include "ChannelCall.h"
#include "RunnerWindowControlKit.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/input/AccessibilityTrust.h"
#include "platform/input/KeyboardMap.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/RecordingHUDPanel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/MainWindow.h"
#include "runner/support/RunnerSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr auto kWindowControl = "io.vantrel.app/window_control";

using x11test::typeKey;

// Runs the channel with the X11 keyboard, key monitor and window source on the test display. Time
// is real here, so tests wait for an effect with a limit, or let a fixed time pass to show that
// nothing happens.
class WindowInputX11 : public ::testing::Test {
 public:
  engine::BinaryMessenger messenger;
  // Takes the messenger's runner end, so it must be declared after the messenger; the references
  // below point into it and must follow it.
  x11test::RunnerWindowControl runnerSide{messenger.runner()};
  platform::windows::EwmhActiveWindowSource& windows = runnerSide.windows;
  runner::MainWindow& window = runnerSide.window;
  std::unique_ptr<runner::WindowControlChannel>& channel = runnerSide.channel;
  QStringList heard;

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so on other platforms these tests are
    // reported as skipped and not as failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X display of the test environment";
    engine::MethodChannel(messenger.app(), QString::fromLatin1(kWindowControl))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.append(call.method);
          result.success();
        });
  }

  // Does not drain the event loop after the answer, so a test must wait for the effects itself. If
  // no answer comes, the result is a default response.
  engine::MethodResponse call(const char* method) {
    return testsupport::callChannel(messenger.app(), QString::fromLatin1(kWindowControl), QString::fromLatin1(method))
        .value_or(engine::MethodResponse{});
  }
};

TEST_F(WindowInputX11, HotKeyPressAndReleaseReachTheAppExactlyOnceEach) {
  ASSERT_TRUE(call("startHotkeyMonitoring").isSuccess());
  ASSERT_TRUE(channel->hotkeys().isGlobalMonitorInstalled());
  // Looked up on the display by its key symbol, because the code of a key depends on the keyboard
  // map in use.
  const std::uint32_t fn = platform::input::keycodeOnDisplay(platform::input::keysym::controlRight, 105);
  typeKey(fn, true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains("onFnKeyPressed"); }));
  typeKey(fn, false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains("onFnKeyReleased"); }));
  // The condition is never met, so this just runs the event loop for the full 200 ms and gives a
  // surplus message time to arrive.
  testsupport::waitUntil([] { return false; }, 200);  // nothing more follows
  EXPECT_EQ(heard, QStringList({"onFnKeyPressed", "onFnKeyReleased"}));
  call("stopHotkeyMonitoring");
  typeKey(fn, true);
  typeKey(fn, false);
  testsupport::waitUntil([] { return false; }, 200);
  // Still the two from before the stop: the second press and release were not reported.
  EXPECT_EQ(heard.size(), 2);
}

TEST_F(WindowInputX11, RightControlWithAnotherKeyIsAShortcutAndAloneADictation) {
  ASSERT_TRUE(call("startHotkeyMonitoring").isSuccess());
  const std::uint32_t fn = platform::input::keycodeOnDisplay(platform::input::keysym::controlRight, 105);
  const std::uint32_t c = platform::input::keycodeOnDisplay(0x63 /* XK_c */, 54);
  // Every Control-V that reaches the display.
  int pastes = 0;
  // A monitor of the test's own, separate from the channel's, so it sees the injected keys
  // whatever the channel does.
  platform::input::XInputKeyMonitor watcher;
  const std::uint32_t v = platform::input::keycodeOnDisplay(platform::input::keysym::v, 55);
  ASSERT_TRUE(watcher.start(&window, [&](const platform::input::RawKeyEvent& e) {
    // Only the press of V counts, so one paste adds one and not two.
    if (e.keycode == v && e.pressed) ++pastes;
  }));
  // Lets events run for 300 ms without a goal; used where the test must show that something did
  // not happen.
  const auto settle = [] { testsupport::waitUntil([] { return false; }, 300); };

  // Right Control + C: the app is told at C that the press is a shortcut;
  // a paste asked for while the key is held is dropped.
  typeKey(fn, true);
  typeKey(c, true);
  typeKey(c, false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() >= 2; }));
  // The answer is success even though the paste is dropped; only the watcher can tell the
  // difference.
  ASSERT_TRUE(call("globalPaste").isSuccess());
  settle();
  EXPECT_EQ(pastes, 0);
  typeKey(fn, false);
  settle();
  // The release adds no third message, because the press was already declared a shortcut when C
  // went down.
  EXPECT_EQ(heard, QStringList({"onFnKeyPressed", "onDictationShortcut"}));

  // Right Control alone, held for a second: a dictation, pasted.
  heard.clear();
  typeKey(fn, true);
  // Holds the key with the event loop running, so a message sent merely because time passed would
  // be caught.
  testsupport::waitUntil([] { return false; }, 1000);
  EXPECT_EQ(heard, QStringList({"onFnKeyPressed"})) << "held alone it goes on";
  typeKey(fn, false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard, QStringList({"onFnKeyPressed", "onFnKeyReleased"}));
  // The key is up again by now, so this paste goes through, unlike the one asked for while it was
  // held.
  ASSERT_TRUE(call("globalPaste").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return pastes == 1; }, 2000));
  // The handler refers to locals of this test, so the watcher is stopped while they still exist.
  watcher.stop();
  call("stopHotkeyMonitoring");
}

TEST_F(WindowInputX11, GlobalPasteDeliversOneControlVToTheFocusedWindow) {
  QLineEdit field;
  field.setObjectName("pasteTarget");
  field.show();
  field.activateWindow();
  // Injected keys go to whichever window has the focus, so the paste must not start before the
  // field has it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return field.hasFocus() && QApplication::focusWidget() == &field; }));
  QGuiApplication::clipboard()->setText(QStringLiteral("dictated text"));

  // Every key that reaches the display while pasting, by anyone.
  std::vector<platform::input::RawKeyEvent> seen;
  platform::input::XInputKeyMonitor watcher;
  ASSERT_TRUE(watcher.start(&field, [&](const platform::input::RawKeyEvent& e) { seen.push_back(e); }));

  ASSERT_TRUE(call("globalPaste").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return field.text() == QStringLiteral("dictated text"); }));
  // Ends early only on a fifth key event; otherwise it waits the full 200 ms, so that a second
  // shortcut would be noticed.
  testsupport::waitUntil([&] { return seen.size() > 4; }, 200);
  watcher.stop();
  // An assert, because the lines below index four events.
  ASSERT_EQ(seen.size(), 4u);
  // The expected order is Control down, V down, V up, Control up. Releasing Control before V would
  // leave a moment in which V is held as a plain letter.
  const std::uint32_t control = seen[0].keycode, v = seen[1].keycode;
  EXPECT_NE(control, v);
  EXPECT_TRUE(seen[0].pressed && seen[1].pressed && !seen[2].pressed && !seen[3].pressed);
  EXPECT_EQ(seen[2].keycode, v);
  EXPECT_EQ(seen[3].keycode, control);
}

TEST_F(WindowInputX11, GlobalPasteIntoAnXtermTypesTheClipboardsText) {
  if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    GTEST_SKIP() << "needs xterm and xdotool (scripts/setup.sh installs them)";
  }
  QTemporaryDir dir;
  const QString typed = dir.filePath(QStringLiteral("typed"));
  const QByteArray text = "dictated into a terminal";
  // The terminal's program reads exactly the pasted bytes, unechoed, and stores them.
  QProcess terminal;
  // Raw mode hands bytes on without waiting for a line end. The .ready file is made after stty, so
  // its presence means that the mode is set. The text has 24 bytes, so head ends after exactly 24
  // and a shorter paste leaves it waiting.
  terminal.start(QStringLiteral("xterm"), {"-geometry", "80x10+0+0", "-e", "sh", "-c",
                                           QStringLiteral("stty raw -echo; : > '%2.ready'; head -c %1 > '%2'").arg(text.size()).arg(typed)});
  ASSERT_TRUE(terminal.waitForStarted(10000));
  ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(typed + QStringLiteral(".ready")); }, 20000));
  QProcess search;
  // With --sync xdotool waits until a window of that process exists, so no polling is needed here.
  search.start(QStringLiteral("xdotool"), {"search", "--sync", "--pid", QString::number(terminal.processId())});
  ASSERT_TRUE(search.waitForFinished(20000));
  // Takes the first window listed; value(0) gives an empty string when there is none, which the
  // assert below catches.
  const QString id = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
  ASSERT_FALSE(id.isEmpty());
  platform::input::XTestKeyboard keyboard;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // The focus is requested again on each poll, since a request made too early can be lost.
    // Waiting for the class matters because the paste keys are chosen by it.
    QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", id});
    return keyboard.focusedWindowClass() == QLatin1String("XTerm");
  }, 10000));
  QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
  // By default Shift+Insert in xterm inserts the primary selection and not the clipboard. With a
  // different text there, the test fails if the clipboard's text does not win.
  QGuiApplication::clipboard()->setText(QStringLiteral("an older selection"), QClipboard::Selection);

  ASSERT_TRUE(call("globalPaste").isSuccess());
  // Reads the file afresh on each poll and gives an empty result while it cannot be opened, so a
  // partly written text just means another round.
  const auto stored = [&] {
    QFile file(typed);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  EXPECT_TRUE(testsupport::waitUntil([&] { return stored() == text; }, 10000)) << stored().constData();
  terminal.kill();
  terminal.waitForFinished(5000);
}

TEST_F(WindowInputX11, FocusedWindowNamesTheActiveWindowOfARealWindowManager) {
  QTemporaryDir dir;
  const QString rc = dir.filePath("jwmrc");
  QFile file(rc);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // With the click model the focus does not follow the pointer, so where the pointer rests cannot
  // change the result.
  file.write(R"(<?xml version="1.0"?><JWM><FocusModel>click</FocusModel></JWM>)");
  file.close();
  QProcess jwm;
  jwm.start(QStringLiteral("jwm"), {QStringLiteral("-f"), rc});
  ASSERT_TRUE(jwm.waitForStarted());
  // The source reports a window only once a window manager is running, so this waits until jwm is
  // ready.
  ASSERT_TRUE(testsupport::waitUntil([&] { return windows.focusedWindow().reported; }, 5000));

  QWidget target;
  target.setWindowTitle(QStringLiteral("Focus target"));
  target.resize(300, 200);
  target.show();
  heard.clear();
  call("startWindowFocusMonitoring");
  target.activateWindow();
  QVariantMap focused;
  // The result is kept in a bool and asserted later: a failing assert leaves the function at once
  // and would skip the stop of the monitoring and of jwm.
  const bool named = testsupport::waitUntil([&] {
    focused = call("getFocusedWindow").value.toMap();
    return focused.value("windowTitle") == QStringLiteral("Focus target");
  }, 5000);
  // Activation is reported as it happens, not at the next half-second check.
  const bool told = testsupport::waitUntil([&] { return heard.contains("onWindowFocusChanged"); }, 400);
  call("stopWindowFocusMonitoring");
  jwm.terminate();
  jwm.waitForFinished(3000);
  ASSERT_TRUE(named) << focused.value("windowTitle").toString().toStdString();
  EXPECT_TRUE(told);
  EXPECT_EQ(focused.value("method"), QStringLiteral("CGWindowListCopyWindowInfo"));
  // On X11 winId() is the window's X id, so this proves that the answer names this very window and
  // not another with the same title.
  EXPECT_EQ(focused.value("windowNumber").toLongLong(), qint64(target.winId()));
  EXPECT_FALSE(focused.value("ownerName").toString().isEmpty());
  EXPECT_NE(focused.value("appName"), QStringLiteral("Unknown"));
}

}  // namespace
