/*
 * Checks the sending of a paste shortcut to the focused window and the reporting of which window
 * has the focus. The paste tests set the trust flag and the fake keyboard's window class, then
 * look at the shortcuts it was asked to send. The focus tests change the fake source's current
 * window and then either advance the clock or fire the activation callback. Time is virtual, so
 * work waiting on a timer runs only when a test advances the clock.
 */
#include "WindowControlFixture.h"

namespace windowcontroltest {
namespace {

using namespace std::chrono_literals;
using platform::windows::FocusedWindowInfo;

class PasteTest : public WindowControlFixture {};

TEST_F(PasteTest, TrustedPasteSendsOneShortcutAfterTheAnswer) {
  std::optional<engine::MethodResponse> response;
  // The channel is used directly because the fixture's call() drains the event loop before it
  // returns, which would hide whether the paste came before or after the answer.
  engine::MethodChannel(messenger.app(), QString::fromLatin1(kWindowControl))
      .invokeMethod(QStringLiteral("globalPaste"), QVariant(), [&](const engine::MethodResponse& r) {
        response = r;
        EXPECT_EQ(keyboard.pastes, 0);
      });
  ASSERT_TRUE(testsupport::waitUntil([&] { return response.has_value(); }));
  // Runs the paste that was queued behind the answer.
  testsupport::drainEvents();
  EXPECT_TRUE(response->isSuccess());
  EXPECT_EQ(keyboard.pastes, 1);
}

TEST_F(PasteTest, TheFocusedWindowsClassPicksTheKeysThatPasteThere) {
  using platform::input::PasteKeys;
  struct Case {
    const char* name;
    const char* windowClass;
    PasteKeys keys;
  };
  // An empty or unknown class falls back to Control-V. The last row begins with "xterm" and still
  // gets Control-V, so matching by prefix would fail it.
  const std::vector<Case> cases = {
      {"an editor", "Gedit", PasteKeys::controlV},
      {"unknown", "", PasteKeys::controlV},
      {"xterm", "XTerm", PasteKeys::shiftInsert},
      {"rxvt-unicode", "URxvt", PasteKeys::shiftInsert},
      {"GNOME's terminal", "Gnome-terminal", PasteKeys::controlShiftV},
      {"Konsole", "konsole", PasteKeys::controlShiftV},
      {"kitty", "kitty", PasteKeys::controlShiftV},
      {"a name that only starts like one", "xterminal-notes", PasteKeys::controlV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the comparison below also proves that exactly one shortcut was
    // sent.
    keyboard.keys.clear();
    keyboard.windowClass = QString::fromLatin1(c.windowClass);
    call("globalPaste");
    testsupport::drainEvents();
    EXPECT_EQ(keyboard.keys, QList<PasteKeys>{c.keys});
  }
}

TEST_F(PasteTest, UntrustedPasteWaitsOneRecheckThenPastesOrDrops) {
  struct Case {
    const char* name;
    bool trustedAtRecheck;
    int pastes;
  };
  // Both cases start untrusted, so nothing is sent at the call. The flag is then set to what the
  // recheck at 100 ms will find: true gives one paste, false gives none.
  for (const Case c : {Case{"granted within 0.1 s", true, 1}, Case{"still refused", false, 0}}) {
    keyboard.pastes = 0;
    trusted = false;
    EXPECT_TRUE(call("globalPaste").isSuccess()) << c.name;
    EXPECT_EQ(keyboard.pastes, 0) << c.name;
    trusted = c.trustedAtRecheck;
    clock.advance(100ms);
    testsupport::drainEvents();
    EXPECT_EQ(keyboard.pastes, c.pastes) << c.name;
    // A dropped paste is not tried again, also once trust comes.
    trusted = true;
    // Long enough for a repeated retry to show up as an extra paste.
    clock.advance(2s);
    testsupport::drainEvents();
    EXPECT_EQ(keyboard.pastes, c.pastes) << c.name;
  }
}

TEST_F(PasteTest, PromptWhenTrustedOnlyLogs) {
  EXPECT_TRUE(call("requestAccessibilityPermissions").isSuccess());
  EXPECT_EQ(clock.pendingTimers(), 0);
  trusted = false;
  EXPECT_TRUE(call("requestAccessibilityPermissions").isSuccess());
  EXPECT_EQ(clock.pendingTimers(), 1);  // the check 1.5 s later
  // Lets the delayed check run; it must not end in a paste.
  clock.advance(1500ms);
  EXPECT_EQ(keyboard.pastes, 0);
}

class FocusTest : public WindowControlFixture {
 public:
  // The parameters put the application before the title, while the struct takes the title first.
  // The default id and process let a row differ from another in a single field.
  static FocusedWindowInfo window(const char* app, const char* title, quint32 id = 42, const char* process = "editor") {
    return {true, id, QString::fromUtf8(title), QString::fromUtf8(app), QString::fromUtf8(process)};
  }
};

TEST_F(FocusTest, FocusedWindowMapHasSixKeysOrTheFourOfTheFallback) {
  struct Case {
    const char* name;
    FocusedWindowInfo info;
    QVariantMap expected;
  };
  // The process name fills both bundleIdentifier and ownerName, but when it is empty only
  // bundleIdentifier becomes "Unknown". A default-built info gives the fallback map, which lacks
  // ownerName and windowNumber.
  const std::vector<Case> cases = {
      {"active window",
       window("Gedit", "notes.txt", 0x1400003, "gedit"),
       {{"appName", "Gedit"}, {"bundleIdentifier", "gedit"}, {"windowTitle", "notes.txt"}, {"ownerName", "gedit"},
        {"windowNumber", qint64(0x1400003)}, {"method", "CGWindowListCopyWindowInfo"}}},
      {"no active window",
       {true, 0, {}, {}, {}},
       {{"appName", "Unknown"}, {"bundleIdentifier", "Unknown"}, {"windowTitle", ""}, {"ownerName", ""},
        {"windowNumber", qint64(0)}, {"method", "CGWindowListCopyWindowInfo"}}},
      {"no window manager",
       {},
       {{"appName", "Unknown"}, {"bundleIdentifier", "Unknown"}, {"windowTitle", ""}, {"method", "NSWorkspace"}}},
  };
  for (const auto& c : cases) {
    windows.current = c.info;
    const auto response = call("getFocusedWindow");
    ASSERT_TRUE(response.isSuccess()) << c.name;
    EXPECT_EQ(response.value.toMap(), c.expected) << c.name;
  }
}

TEST_F(FocusTest, MonitoringReportsTheFirstWindowAndThenOnlyChangesOfAppOrTitle) {
  windows.current = window("Gedit", "a.txt");
  call("startWindowFocusMonitoring");
  // Starting sends nothing by itself; the first check comes 500 ms later.
  EXPECT_EQ(heardMethods(), QStringList());
  clock.advance(500ms);
  ASSERT_EQ(heardMethods(), QStringList({"onWindowFocusChanged"}));
  EXPECT_EQ(heard[0].arguments.toMap().value("windowTitle"), QVariant("a.txt"));

  struct Step {
    const char* name;
    FocusedWindowInfo info;
    int sent;
  };
  // Each window is compared with the last one reported. After "another title" that is Gedit with
  // b.txt, so the Terminal row changes the application alone.
  const std::vector<Step> steps = {
      {"same window", window("Gedit", "a.txt"), 0},
      {"only the window id", window("Gedit", "a.txt", 43), 0},
      {"only the owner", window("Gedit", "a.txt", 42, "gedit-2"), 0},
      {"another title", window("Gedit", "b.txt"), 1},
      {"another application", window("Terminal", "b.txt"), 1},
  };
  for (const auto& step : steps) {
    heard.clear();
    windows.current = step.info;
    clock.advance(500ms);
    EXPECT_EQ(heardMethods().size(), step.sent) << step.name;
  }
}

TEST_F(FocusTest, ActivationChecksAtOnceAndStopEndsBothWatches) {
  windows.current = window("Gedit", "a.txt");
  call("startWindowFocusMonitoring");
  ASSERT_TRUE(windows.changed);
  // Fires the activation callback with the clock standing still, so the message cannot come from
  // the timer.
  windows.changed();
  EXPECT_EQ(heardMethods(), QStringList({"onWindowFocusChanged"}));
  call("stopWindowFocusMonitoring");
  // Stopping replaces the activation handler with an empty one.
  EXPECT_FALSE(windows.changed);
  heard.clear();
  windows.current = window("Terminal", "b.txt");
  // Spans four half-second checks, so a timer left running would report the changed window.
  clock.advance(2s);
  EXPECT_EQ(heardMethods(), QStringList());
}

TEST_F(FocusTest, TheLastWindowSurvivesARestart) {
  windows.current = window("Gedit", "a.txt");
  call("startWindowFocusMonitoring");
  clock.advance(500ms);
  call("stopWindowFocusMonitoring");
  heard.clear();
  call("startWindowFocusMonitoring");
  clock.advance(500ms);
  // The window reported before the stop is still remembered, so the same window is no change.
  EXPECT_EQ(heardMethods(), QStringList());
  // A second start while on restarts the one timer.
  call("startWindowFocusMonitoring");
  EXPECT_EQ(clock.pendingTimers(), 1);
}

}  // namespace
}  // namespace windowcontroltest
