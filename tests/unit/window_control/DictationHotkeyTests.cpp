/*
 * Drives the hot key monitoring with scripted key events and checks which methods the app hears,
 * in order. A test stores a choice in the settings, starts monitoring through the channel, types
 * keys and compares the messages. The stored choice acts at two moments: starting fixes the event
 * mask, while routing reads the setting again at each event, so the order of store() and start
 * matters. Further tests cover the trust check, Control+W, keeping F13 from widgets, and the
 * chooser dialog that writes the choice.
 */
#include "WindowControlFixture.h"

#include "runner/dictation/HotkeyChooserDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

namespace windowcontroltest {
namespace {

using namespace std::chrono_literals;

// Raw key codes as the scripted keyboard reports them; kF13 also serves as the native scan code of
// the Qt key events built further down.
constexpr std::uint32_t kFn = 105, kLeftOption = 64, kRightOption = 108, kF13 = 191, kShift = 50, kA = 38;

struct Key {
  std::uint32_t keycode;
  bool pressed;
  bool repeat = false;
};

class DictationHotkeyTest : public WindowControlFixture {
 public:
  void store(const char* choice) {
    // A null choice writes nothing and does not clear an earlier value, which is why the table
    // tests remove the setting after each case.
    if (choice) settings.setValue(QStringLiteral("selectedDictationHotkey"), QString::fromUtf8(choice));
  }
  QStringList typeAndListen(const std::vector<Key>& typed) {
    // Clearing first limits the result to the messages this sequence causes, not those from
    // starting or from an earlier case.
    heard.clear();
    for (const auto& k : typed) keys.key(k.keycode, k.pressed, k.repeat);
    return heardMethods();
  }
};

// The expected list covers the whole sequence, so extra messages fail as well as missing ones. In
// the leftOption case with right held, the left key goes down and up twice, yet only one press and
// one release are expected, because right is still down at left's first release. With f13, two
// repeats add two presses but no release, so the receiver must accept several presses for one
// release.
TEST_F(DictationHotkeyTest, ChosenKeyGoingDownAndUpSendsPressAndRelease) {
  const QString P = QStringLiteral("onFnKeyPressed"), R = QStringLiteral("onFnKeyReleased");
  struct Case {
    const char* name;
    const char* stored;  // null: nothing stored
    std::vector<Key> typed;
    QStringList sent;
  };
  const std::vector<Case> cases = {
      {"nothing stored means fn", nullptr, {{kFn, true}, {kFn, false}}, {P, R}},
      {"fn: Shift while held makes a shortcut",
       "fn",
       {{kFn, true}, {kShift, true}, {kShift, false}, {kFn, false}},
       {P, QStringLiteral("onDictationShortcut")}},
      {"fn: ordinary keys never count", "fn", {{kA, true}, {kA, false}}, {}},
      {"leftOption: the right key alone sends nothing", "leftOption", {{kRightOption, true}, {kRightOption, false}}, {}},
      {"leftOption: with right held, release waits for the flag to clear",
       "leftOption",
       {{kRightOption, true}, {kLeftOption, true}, {kLeftOption, false}, {kRightOption, false}, {kLeftOption, true},
        {kLeftOption, false}},
       {P, R}},
      {"rightOption: press and release", "rightOption", {{kRightOption, true}, {kRightOption, false}}, {P, R}},
      {"f13: every repeat presses again",
       "f13",
       {{kF13, true}, {kF13, true, true}, {kF13, true, true}, {kF13, false}},
       {P, P, P, R}},
      {"f13: the fn key does nothing", "f13", {{kFn, true}, {kFn, false}}, {}},
      {"none: no key sends anything",
       "none",
       {{kFn, true}, {kFn, false}, {kF13, true}, {kF13, false}, {kLeftOption, true}, {kLeftOption, false}},
       {}},
      {"an unknown stored value acts as fn", "globe", {{kFn, true}, {kFn, false}}, {P, R}},
  };
  for (const auto& c : cases) {
    // Each case starts from released keys, as a fresh user would.
    store(c.stored);
    // The choice has to be stored before this call, since the mask is taken from it here.
    call("startHotkeyMonitoring");
    EXPECT_EQ(typeAndListen(c.typed), c.sent) << c.name;
    call("stopHotkeyMonitoring");
    settings.remove(QStringLiteral("selectedDictationHotkey"));
  }
}

// Only a key that goes down after the dictation key makes a shortcut; one held from before does
// not. The shortcut message replaces the release: for fn, C, then both up, the app hears a press
// and a shortcut, and nothing for fn going up. The next fn press starts afresh and ends in a
// normal release. While a shortcut's keys are held, a paste request does nothing.
TEST_F(DictationHotkeyTest, AnotherKeyWithTheDictationKeyIsAShortcutTheAppIsToldOfForThatPressOnly) {
  constexpr std::uint32_t kC = 54;
  const QString P = QStringLiteral("onFnKeyPressed"), R = QStringLiteral("onFnKeyReleased"),
                S = QStringLiteral("onDictationShortcut");
  struct Case {
    const char* name;
    const char* stored;
    std::vector<Key> typed;  // then a paste request, then every key still down is released
    QStringList sent;        // before those releases; they send nothing more
    int pastesWhileHeld;     // what a paste request before those releases does
  };
  const std::vector<Case> cases = {
      {"fn + C: a shortcut, not a release", "fn", {{kFn, true}, {kC, true}}, {P, S}, 0},
      {"fn + Left Option", "fn", {{kFn, true}, {kLeftOption, true}}, {P, S}, 0},
      {"fn alone", "fn", {{kFn, true}, {kFn, false}}, {P, R}, 1},
      {"C held before fn is no shortcut", "fn", {{kC, true}, {kFn, true}, {kFn, false}}, {P, R}, 1},
      {"a shortcut, then a dictation", "fn",
       {{kFn, true}, {kC, true}, {kC, false}, {kFn, false}, {kFn, true}, {kFn, false}}, {P, S, P, R}, 1},
      {"rightOption + A", "rightOption", {{kRightOption, true}, {kA, true}}, {P, S}, 0},
      {"both Option keys are one hot key", "leftOption",
       {{kLeftOption, true}, {kRightOption, true}, {kRightOption, false}, {kLeftOption, false}}, {P, R}, 1},
      {"f13 is no modifier: A does not cancel it", "f13", {{kF13, true}, {kA, true}, {kF13, false}}, {P, R}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.stored);
    call("startHotkeyMonitoring");
    // The previous case ended with a paste, so the count has to start again from zero.
    keyboard.pastes = 0;
    EXPECT_EQ(typeAndListen(c.typed), c.sent);
    call("globalPaste");
    testsupport::drainEvents();
    EXPECT_EQ(keyboard.pastes, c.pastesWhileHeld);
    std::vector<Key> releases;
    for (const Key& k : c.typed) {
      // Keeps one entry for each key whose last event was a press. For fn down, C down the list
      // becomes fn up, C up; for fn down, fn up the second event removes the entry and the list
      // stays empty.
      std::erase_if(releases, [&](const Key& r) { return r.keycode == k.keycode; });
      if (k.pressed) releases.push_back({k.keycode, false});
    }
    EXPECT_EQ(typeAndListen(releases), QStringList{}) << "the key's own release is no news";
    // The mark ends with the press: a later paste (Paste Last, a tray dictation) pastes.
    keyboard.pastes = 0;
    call("globalPaste");
    testsupport::drainEvents();
    EXPECT_EQ(keyboard.pastes, 1);
    call("stopHotkeyMonitoring");
    settings.remove(QStringLiteral("selectedDictationHotkey"));
  }
}

// Monitoring is started again for each choice without a stop between, so a start must replace the
// mask of the one before. "none" still installs both monitors, with a mask whose single bit the
// other masks contain too. The unknown "globe" gets the same mask as fn.
TEST_F(DictationHotkeyTest, MaskFollowsTheChoiceAtStart) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"fn", 5120}, {"leftOption", 5120}, {"rightOption", 5120}, {"f13", 3072}, {"none", 1024}, {"globe", 5120}};
  for (const auto& [choice, mask] : cases) {
    store(choice);
    call("startHotkeyMonitoring");
    EXPECT_EQ(channel->hotkeys().mask(), mask) << choice;
    EXPECT_TRUE(channel->hotkeys().isGlobalMonitorInstalled()) << choice;
    EXPECT_TRUE(channel->hotkeys().isLocalMonitorInstalled()) << choice;
  }
  call("stopHotkeyMonitoring");
  EXPECT_FALSE(channel->hotkeys().isGlobalMonitorInstalled());
  EXPECT_FALSE(channel->hotkeys().isLocalMonitorInstalled());
}

TEST_F(DictationHotkeyTest, StoredValueIsReadAtEveryEventForRouting) {
  store("fn");
  call("startHotkeyMonitoring");
  // Another process writes the choice: routing follows at once, the mask at the next start.
  store("none");
  // "none" silences the keys through its start mask, not through routing. Here the mask is still
  // the one for fn, so the fn events arrive and are sent on as before.
  EXPECT_EQ(typeAndListen({{kFn, true}, {kFn, false}}), QStringList({"onFnKeyPressed", "onFnKeyReleased"}));
  store("f13");
  // F13 is an ordinary key: the fn mask watches its presses, not its releases.
  EXPECT_EQ(typeAndListen({{kF13, true}, {kF13, false}}), QStringList({"onFnKeyPressed"}));
}

// The release does not clear the active mark, so code that relies on it must not take key up as
// the end of dictation.
TEST_F(DictationHotkeyTest, PressMarksDictationActiveForMeetingDetectionAndReleaseLeavesIt) {
  call("startHotkeyMonitoring");
  keys.key(kFn, true);
  EXPECT_TRUE(meetings.isDictationActive());
  keys.key(kFn, false);
  EXPECT_TRUE(meetings.isDictationActive());
}

TEST_F(DictationHotkeyTest, WithoutTrustStartInstallsNothingAndTurnsMonitoringOff) {
  call("startHotkeyMonitoring");
  ASSERT_TRUE(channel->hotkeys().isGlobalMonitorInstalled());
  trusted = false;
  // Starting without trust still answers with success, so a caller cannot tell from the response
  // that nothing is being watched. It also removes the monitors left by the earlier start.
  EXPECT_TRUE(call("startHotkeyMonitoring").isSuccess());
  EXPECT_FALSE(channel->hotkeys().isGlobalMonitorInstalled());
  EXPECT_FALSE(channel->hotkeys().isLocalMonitorInstalled());
  EXPECT_FALSE(keys.isRunning());
  EXPECT_EQ(typeAndListen({{kFn, true}, {kFn, false}}), QStringList());
}

// Losing trust while monitoring runs is treated differently from starting without it: after 15 s
// of virtual time the monitors are still there and a press still gets through.
TEST_F(DictationHotkeyTest, TrustCheckWarnsOnlyAndLeavesTheMonitorsInstalled) {
  call("startHotkeyMonitoring");
  trusted = false;
  clock.advance(15s);
  EXPECT_TRUE(channel->hotkeys().isGlobalMonitorInstalled());
  EXPECT_EQ(typeAndListen({{kFn, true}}), QStringList({"onFnKeyPressed"}));
}

// Counts the key events that reach a widget.
class KeyCounter : public QObject {
 public:
  int keys = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) ++keys;
    // False lets the event continue to the widget, so counting does not change what is being
    // measured.
    return false;
  }
};

// A filter on the window's close events, as the app installs one: it keeps
// the window and counts the closes it saw.
class CloseWatcher : public QObject {
 public:
  int closes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++closes;
    // Both steps are needed: returning true keeps the event from the window, but an event left
    // accepted would still let Qt hide it.
    event->ignore();
    return true;
  }
};

// The shortcut does not depend on the dictation choice and works with "none" too. It ends with
// monitoring: after the stop, the same keys leave the window visible.
TEST_F(DictationHotkeyTest, ControlWHidesTheMainWindowWhileMonitoringForEveryChoice) {
  for (const char* choice : {"fn", "none", "f13"}) {
    store(choice);
    call("startHotkeyMonitoring");
    window.show();
    heard.clear();
    // The key goes to the native window handle, which exists only once the widget has been
    // created, so show() has to come first.
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    testsupport::drainEvents();
    EXPECT_FALSE(window.isVisible()) << choice;
    // As a close does: false at once, and false again when the queued hide has run.
    EXPECT_EQ(heardMethods(), QStringList({"updateWindowVisibility", "updateWindowVisibility"})) << choice;
  }
  call("stopHotkeyMonitoring");
  window.show();
  QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
  testsupport::drainEvents();
  EXPECT_TRUE(window.isVisible());
}

// Control+W has to send a real close event rather than hide the window directly; otherwise a
// filter that refuses the close would be passed over.
TEST_F(DictationHotkeyTest, ControlWClosesTheWindowTheWayClosingDoes) {
  CloseWatcher app;
  window.installEventFilter(&app);
  call("startHotkeyMonitoring");
  window.show();
  QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
  testsupport::drainEvents();
  EXPECT_EQ(app.closes, 1) << "the one who watches closes decides, as for the close button";
  EXPECT_TRUE(window.isVisible()) << "the watcher kept the window";
  window.removeEventFilter(&app);
  call("stopHotkeyMonitoring");
}

TEST_F(DictationHotkeyTest, F13NeverReachesTheRunnersWidgetsWhenChosen) {
  auto* field = new QLineEdit(&window);
  (new QVBoxLayout(&window))->addWidget(field);
  KeyCounter counter;
  field->installEventFilter(&counter);
  window.show();
  field->setFocus();
  // Both events enter at the window handle, so they take the route of real input and can be
  // stopped before they reach the focused field.
  auto pressF13 = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier, kF13, 0, 0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F13, Qt::NoModifier, kF13, 0, 0);
    QCoreApplication::sendEvent(window.windowHandle(), &press);
    QCoreApplication::sendEvent(window.windowHandle(), &release);
  };
  store("f13");
  call("startHotkeyMonitoring");
  pressF13();
  EXPECT_EQ(counter.keys, 0);
  // Changed without a restart: whether F13 is swallowed follows the stored value at once. This
  // half also proves that the events do reach the field when nothing stops them, so the zero above
  // means something.
  store("fn");
  pressF13();
  EXPECT_GT(counter.keys, 0);
}

// Reading gives "fn" when nothing is stored, but an unknown value comes back unchanged even though
// routing treats it as fn.
TEST_F(DictationHotkeyTest, DictationHotkeyIsTheStoredValueAsStored) {
  EXPECT_EQ(call("getDictationHotkey").value, QVariant(QStringLiteral("fn")));
  store("globe");
  EXPECT_EQ(call("getDictationHotkey").value, QVariant(QStringLiteral("globe")));
}

// The dialog may appear only after the call has answered, so this waits for it. Hidden dialogs are
// skipped, since one closed earlier can still be among the top-level widgets. The result is null
// if none becomes visible in time, so callers must assert it before use.
runner::HotkeyChooserDialog* openChooser(const std::function<engine::MethodResponse()>& ask) {
  EXPECT_TRUE(ask().isSuccess());
  runner::HotkeyChooserDialog* dialog = nullptr;
  testsupport::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<runner::HotkeyChooserDialog*>(w); d && d->isVisible()) dialog = d;
    }
    return dialog != nullptr;
  });
  return dialog;
}

// The first choice is titled after the key that stands in for fn: "Right Ctrl" by default, "Left
// Super" once the setting holds "Super_L". The other four titles stay the same. Its stored value
// remains "fn" whatever the title says.
TEST_F(DictationHotkeyTest, TheChooserNamesTheKeysWatchedHereAndSelectsTheOneThatWorks) {
  struct Case {
    const char* name;
    const char* stored;    // null: nothing stored (the default works)
    const char* standIn;   // the "dictationFnKey" setting; null: none
    const char* fnTitle;   // what the first choice reads
    const char* selected;  // the button that starts checked
  };
  const std::vector<Case> cases = {
      {"a new user", nullptr, nullptr, "Right Ctrl", "fn"},
      {"Right Alt chosen", "rightOption", nullptr, "Right Ctrl", "rightOption"},
      {"another stand-in for fn", "fn", "Super_L", "Left Super", "fn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.stored);
    if (c.standIn) settings.setValue(QStringLiteral("dictationFnKey"), QString::fromLatin1(c.standIn));
    auto* dialog = openChooser([&] { return call("showHotkeySettings"); });
    ASSERT_TRUE(dialog);
    const QStringList expected{QString::fromLatin1(c.fnTitle), "Left Alt", "Right Alt", "F13", "None"};
    QStringList titles;
    for (const char* value : {"fn", "leftOption", "rightOption", "f13", "none"}) {
      titles << dialog->findChild<QRadioButton*>(QStringLiteral("hotkeyChoice_") + QLatin1String(value))->text();
    }
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("hotkeyChoice_") + QLatin1String(c.selected))->isChecked());
    // Closing the dialog before the next case keeps openChooser() from finding this one again.
    dialog->findChild<QPushButton*>("hotkeyChooserCancel")->click();
    testsupport::drainEvents();
    settings.remove(QStringLiteral("selectedDictationHotkey"));
    settings.remove(QStringLiteral("dictationFnKey"));
  }
}

// Selecting a button changes only the dialog. After Cancel the stored value is the old one, the
// number of starts has not grown and the app has heard nothing.
TEST_F(DictationHotkeyTest, ChooserCancelChangesNothing) {
  store("leftOption");
  call("startHotkeyMonitoring");
  const int starts = keys.starts;
  auto* dialog = openChooser([&] { return call("showHotkeySettings"); });
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->findChild<QRadioButton*>("hotkeyChoice_leftOption")->isChecked());
  dialog->findChild<QRadioButton*>("hotkeyChoice_f13")->click();
  heard.clear();
  dialog->findChild<QPushButton*>("hotkeyChooserCancel")->click();
  testsupport::drainEvents();
  EXPECT_EQ(settings.string("selectedDictationHotkey"), QStringLiteral("leftOption"));
  EXPECT_EQ(keys.starts, starts);
  EXPECT_EQ(heardMethods(), QStringList());
}

// OK stores the value, sends it to the app as the argument of a single message and restarts
// monitoring. The mask proves the restart, since it changes only at a start: storing alone would
// have left the one for fn.
TEST_F(DictationHotkeyTest, ChoosingF13StoresItTellsTheAppAndRestartsWithItsMask) {
  call("startHotkeyMonitoring");
  auto* dialog = openChooser([&] { return call("showHotkeySettings"); });
  ASSERT_TRUE(dialog);
  auto* fn = dialog->findChild<QRadioButton*>("hotkeyChoice_fn");
  auto* f13 = dialog->findChild<QRadioButton*>("hotkeyChoice_f13");
  EXPECT_TRUE(fn->isChecked());
  f13->click();
  EXPECT_FALSE(fn->isChecked());
  heard.clear();
  dialog->findChild<QPushButton*>("hotkeyChooserOk")->click();
  testsupport::drainEvents();
  EXPECT_EQ(settings.string("selectedDictationHotkey"), QStringLiteral("f13"));
  ASSERT_EQ(heardMethods(), QStringList({"onHotkeyChanged"}));
  EXPECT_EQ(heard[0].arguments, QVariant(QStringLiteral("f13")));
  EXPECT_EQ(channel->hotkeys().mask(), 3072u);
}

// An unknown stored value leaves all buttons unchecked rather than preselecting fn, although it
// acts as fn. OK then has no value to store, so "globe" survives and no change is announced.
TEST_F(DictationHotkeyTest, ChooserWithNoChoiceSelectedChangesNothingOnOk) {
  store("globe");
  auto* dialog = openChooser([&] { return call("showHotkeySettings"); });
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->selectedValue());
  dialog->findChild<QPushButton*>("hotkeyChooserOk")->click();
  testsupport::drainEvents();
  EXPECT_EQ(settings.string("selectedDictationHotkey"), QStringLiteral("globe"));
  EXPECT_EQ(heardMethods(), QStringList());
}

}  // namespace
}  // namespace windowcontroltest
