// The floating panels on the test environment's X server with a real window
// manager (jwm): where they appear, and that showing, growing and clicking
// them never moves the keyboard focus away from the user's window, so a
// dictated paste still lands there.
#include "MeetingDetectionFakes.h"
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/input/AccessibilityTrust.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/DictationHUDView.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/CalendarEventHUD.h"
#include "runner/hud/CalendarEventHUDView.h"
#include "runner/hud/HUDActionButton.h"
#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "runner/hud/RecordingHUDView.h"
#include "runner/hud/RecordingHUDPanel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/MainWindow.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstring>

namespace {

// Drives the window-control channel, with real panels, on a live X display and checks that the
// keyboard stays with the user's window. The fixture starts jwm, builds the channel with both
// panel factories, then gives the focus to a line edit playing the user's application. Tests send
// calls from the app's end of the messenger; what the panels ask for comes back to that end and
// gathers in heard. Pointer input goes through separate X connections, so it reaches the panels as
// a real mouse would. Tear-down drops the panels first, then jwm, then what jwm left on the root
// window.
constexpr auto kWindowControl = "io.vantrel.app/window_control";

// The pointer "of the user": XTest from a connection of its own.
void pointerTo(QPoint global, bool click) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Detail 0 makes the motion absolute, so x and y are root coordinates, the same ones mapToGlobal
  // gives on this one screen.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(global.x()), std::int16_t(global.y()), 0);
  if (click) {
    // Button 1 is the left button. The press is queued after the motion, so it lands at the new
    // position.
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // The reply itself is unused: waiting for it flushes the buffered requests and proves the server
  // has handled them. Disconnecting straight away could drop the events.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// jwm leaves its root properties behind when it ends; a later Qt program
// would take them for a window manager and wait for it to activate windows.
void forgetTheWindowManager() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* list = xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr);
  if (list) {
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
    // The list is a copy held by this client, so deleting properties inside the loop does not
    // shift the entries still to come.
    for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
      auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
      // An atom whose name can't be fetched becomes an empty text, which matches neither test
      // below and leaves its property alone.
      const QByteArray text = name ? QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)) : QByteArray();
      std::free(name);
      if (text.startsWith("_NET_") || text == "WM_ICON_SIZE") xcb_delete_property(c, root, atoms[i]);
    }
    std::free(list);
  }
  // PointerRoot sends keys to whichever window lies under the pointer. The focus would otherwise
  // stay wherever jwm last put it.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  // A round trip, as in pointerTo, so that the deletions have taken effect before the connection
  // closes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Reads the pointer in root coordinates, the form pointerTo takes, so the two together can save
// and restore it. Without a reply the result is (0, 0).
QPoint pointerNow() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  const QPoint at = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
  std::free(reply);
  xcb_disconnect(c);
  return at;
}

// The names in a window's _NET_WM_STATE.
QStringList netWmState(quint32 window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // Passing 0 for only_if_exists creates an unknown atom rather than failing, so NONE comes back
  // only when the request itself gets no reply.
  const auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  QStringList names;
  // The 32 counts four-byte units, so up to 32 atoms are read. A window without the property gives
  // an empty value and therefore an empty list.
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
  if (reply) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four: 12 bytes hold three names.
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
      auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
      if (name) names.append(QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
      std::free(name);
    }
    std::free(reply);
  }
  xcb_disconnect(c);
  return names;
}

class HUDFocusX11 : public ::testing::Test {
 public:
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  runner::UploadNotificationCenter notifications;
  platform::input::XInputKeyMonitor keys;
  platform::input::XTestKeyboard keyboard;
  platform::windows::EwmhActiveWindowSource windows;
  engine::BinaryMessenger messenger;
  runner::MainWindow window;
  std::unique_ptr<runner::WindowControlChannel> channel;
  // Method names the panels sent to the app's end, in order of arrival. Tests use its counts to
  // show that one click makes one request.
  QStringList heard;
  QTemporaryDir dir;
  QProcess jwm;
  std::unique_ptr<QLineEdit> field;

  // Taken before jwm starts and before a test moves the mouse; TearDown puts the pointer back
  // here.
  QPoint pointerAtStart;

  void SetUp() override {
    // A skip leaves SetUp at once, but TearDown still runs, with channel and field null and jwm
    // not started.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X display of the test environment";
    pointerAtStart = pointerNow();
    const QString rc = dir.filePath("jwmrc");
    QFile file(rc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // With the click model, moving the pointer alone does not change the focus. Under a
    // focus-follows-pointer model the tests' own hovering would move it and hide what the panels
    // do.
    file.write(R"(<?xml version="1.0"?><JWM><FocusModel>click</FocusModel></JWM>)");
    // Closed before jwm starts, so that the configuration is on disk when jwm reads it.
    file.close();
    jwm.start(QStringLiteral("jwm"), {QStringLiteral("-f"), rc});
    ASSERT_TRUE(jwm.waitForStarted());
    // Waits up to 5 s for the window source to have something to report; activeWindow, which all
    // the focus checks compare against, depends on it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return windows.focusedWindow().reported; }, 5000));

    channel = std::make_unique<runner::WindowControlChannel>(
        messenger.runner(), window,
        runner::WindowControlServices{
            settings, meetings, keys, keyboard, windows, &platform::input::isTrustedForAccessibility,
            &runner::HotkeyKeycodes::resolve,
            [this](runner::RecordingType t) { return std::make_unique<runner::RecordingHUDPanel>(t, settings, &notifications); },
            [this] { return std::make_unique<runner::DictationHUDPanel>(settings); }});
    // This is the app's end of the channel. It answers success but acts on nothing, so a panel
    // stays up after a stop request until the test itself hides it.
    engine::MethodChannel(messenger.app(), QString::fromLatin1(kWindowControl))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.append(call.method);
          result.success();
        });

    // The user's application, with the keyboard.
    field = std::make_unique<QLineEdit>();
    field->setWindowTitle(QStringLiteral("User window"));
    // Covers x 200 to 600 and y 300 to 340, well clear of the panels near the right edge, so a
    // click on a panel can't land on the field.
    field->setGeometry(200, 300, 400, 40);
    field->show();
    field->activateWindow();
    // A window manager just started on a busy machine may take a while to hand the focus over, and
    // may drop an activation asked before it manages the window: ask again every half second.
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          // Both views must agree: the window manager's active window and Qt's own idea of the
          // focus are updated by separate events and may differ for a moment.
          if (activeWindow() == quint32(field->winId()) && field->hasFocus()) return true;
          if (sinceAsked.elapsed() >= 500) {
            field->activateWindow();
            // Restarting the timer spaces the requests 500 ms apart, which allows roughly 30 of
            // them within the 15 s limit.
            sinceAsked.restart();
          }
          return false;
        },
        15000));
  }

  void TearDown() override {
    // The panels and the field go while the window manager is still running; both resets do
    // nothing when SetUp was skipped.
    channel.reset();
    field.reset();
    // False after a skip or when jwm failed to start, and then there are no leftovers to remove.
    if (jwm.state() != QProcess::NotRunning) {
      jwm.terminate();
      // The clean-up has to follow the exit, because a running jwm still owns its root properties.
      jwm.waitForFinished(3000);
      forgetTheWindowManager();
    }
    // Without a window manager the keyboard follows the pointer: leave it where the next test expects it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) pointerTo(pointerAtStart, false);
  }

  quint32 activeWindow() { return windows.focusedWindow().windowId; }

  // Sends a call as the app would and waits for the answer. If none arrives, the caller gets a
  // default-constructed response instead of an empty optional.
  engine::MethodResponse call(const char* method, const QVariant& arguments = {}) {
    return testsupport::callChannel(messenger.app(), QString::fromLatin1(kWindowControl), QString::fromLatin1(method), arguments)
        .value_or(engine::MethodResponse{});
  }

  // The cast holds because SetUp's factory makes DictationHUDPanel objects. Call showDictationHUD
  // first, so that there is a panel to refer to.
  runner::DictationHUDPanel& dictation() { return *static_cast<runner::DictationHUDPanel*>(channel->huds().dictationHUD()); }

  // The focus stays with the user's window for a while.
  ::testing::AssertionResult focusStaysWithTheUser(const char* when) {
    const quint32 user = quint32(field->winId());
    // The wait is turned round: it looks for the focus moving, so running out after 400 ms is the
    // good result. A passing check therefore costs the full 400 ms.
    const bool moved = testsupport::waitUntil([&] { return activeWindow() != user || !field->hasFocus(); }, 400);
    if (moved) return ::testing::AssertionFailure() << "focus moved " << when << " to window " << activeWindow();
    return ::testing::AssertionSuccess();
  }
};

// Takes one dictation through show, growth, stop, paste and a second show, checking the focus
// after the steps that could disturb it.
TEST_F(HUDFocusX11, DictationPanelAppearsTopRightAndNeverTakesTheKeyboard) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_EQ(screen.size(), QSize(1920, 1080)) << "the test environment's screen";

  call("showDictationHUD");
  runner::HUDFloatingPanel& panel = dictation().panel();
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel.isVisible() && !panel.isAnimating(); }));
  // 1700 is 1920 - 220. The position gets its own wait because the window manager handles
  // placement in its own time, apart from the fade.
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel.geometry().topLeft() == QPoint(1700, 60); }, 2000))
      << panel.geometry().x() << "," << panel.geometry().y();
  EXPECT_TRUE(focusStaysWithTheUser("at the show"));
  // Polled, since the window manager may write these states some time after the window is mapped.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const QStringList state = netWmState(quint32(panel.winId()));
    return state.contains("_NET_WM_STATE_ABOVE") && state.contains("_NET_WM_STATE_STICKY");
  }, 2000)) << netWmState(quint32(panel.winId())).join(' ').toStdString();

  // Growing with the text.
  call("updateDictationTranscriptionText", QStringLiteral("the quick brown fox jumps over the lazy dog and keeps running far away"));
  // The longer text takes more lines, and the panel grows downwards: with its top fixed at 60, its
  // bottom edge reaches 210.
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel.height() == 150; }));
  EXPECT_EQ(panel.geometry().top(), 60);
  EXPECT_TRUE(focusStaysWithTheUser("as it grew"));
  // As the screen shows it: without a compositor, opaque and cut to the card.
  testsupport::waitUntil([] { return false; }, 200);
  // The grab starts 10 pixels left of and above the panel, so panel point (0, 0) is image point
  // (10, 10); 170 rows cover the 150 of the panel and 10 on both sides.
  const QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(0, 1690, 50, 220, 170).toImage();
  if (const QString shots = qEnvironmentVariable("VANTREL_HUD_SHOTS"); !shots.isEmpty())
    onScreen.save(QDir(shots).filePath(QStringLiteral("x11-dictation-panel.png")));
  // The first 10 is the panel's offset in the grab, the second the card's margin: image point (80,
  // 24), which is (1770, 74) on the screen.
  EXPECT_LT(qGray(onScreen.pixel(10 + 10 + 60, 10 + 10 + 4)), 60) << "the dark card is on the screen";

  // The user clicks the stop control.
  const QPoint stop = dictation().view().stopButton().mapToGlobal(dictation().view().stopButton().rect().center());
  pointerTo(stop, true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains("stopDictation"); })) << heard.join(' ').toStdString();
  EXPECT_EQ(heard.count("stopDictation"), 1);
  EXPECT_TRUE(panel.isVisible()) << "the app hides it, not the click";
  EXPECT_TRUE(focusStaysWithTheUser("at the click"));

  // The dictated text is pasted into the user's window.
  QGuiApplication::clipboard()->setText(QStringLiteral("dictated text"));
  // The paste goes to whatever holds the keyboard, so the text can reach the field only if the
  // focus truly stayed there.
  ASSERT_TRUE(call("globalPaste").isSuccess());
  EXPECT_TRUE(testsupport::waitUntil([&] { return field->text() == QStringLiteral("dictated text"); }))
      << field->text().toStdString();

  // Below a recording panel.
  call("hideDictationHUD");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !panel.isVisible(); }));
  call("showDictationHUD", QVariantMap{{"offsetForRecording", true}});
  // The top moves from 60 to 130, the 70 pixels that a recording panel is high. The reference to
  // the panel is still in use here, so the test relies on a hide keeping the same object.
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel.isVisible() && panel.geometry().topLeft() == QPoint(1700, 130); }))
      << panel.geometry().x() << "," << panel.geometry().y();
  EXPECT_TRUE(focusStaysWithTheUser("at the second show"));
}

TEST_F(HUDFocusX11, RecordingPanelStopsThroughTheAppAndFollowsItsUpload) {
  const qint64 startedMs = QDateTime::currentMSecsSinceEpoch() - 5000;
  call("showScreenRecordingHUD", QVariantMap{{"recordingStartTimeMs", startedMs}});
  auto& hud = *static_cast<runner::RecordingHUDPanel*>(channel->huds().recordingHUD(runner::RecordingType::screenRecording));
  runner::HUDFloatingPanel& panel = hud.panel();
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel.isVisible() && !panel.isAnimating(); }));
  EXPECT_EQ(panel.geometry(), QRect(1700, 60, 200, 70));
  // Started 5 s ago, the clock reads 00:05 as long as less than a second has gone by since
  // startedMs was taken.
  EXPECT_EQ(hud.view().clock().text(), QStringLiteral("00:05"));
  EXPECT_TRUE(focusStaysWithTheUser("at the show"));

  // The user moves onto the panel and clicks stop.
  runner::HUDStopButton& stop = hud.view().stopButton();
  const QPoint target = stop.mapToGlobal(stop.rect().center());
  // Moves without clicking first, because the controls fade in only under the pointer; the click
  // waits for full opacity.
  pointerTo(target, false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return stop.isVisible() && hud.view().controlsOpacity() == 1.0; }));
  pointerTo(target, true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.contains("stopScreenRecording"); })) << heard.join(' ').toStdString();
  EXPECT_TRUE(focusStaysWithTheUser("at the click"));

  // The app switches it to its upload; the engine reports on the tracked file.
  hud.trackingFileId = QStringLiteral("file-7");
  call("showScreenRecordingUploadProgress");
  notifications.post(runner::kMacUploadProgressUpdated, {{"fileId", "file-7"}, {"progress", 0.4567}});
  // The figure is cut, not rounded: 0.4567 gives 45%, not 46%.
  ASSERT_TRUE(testsupport::waitUntil([&] { return hud.view().middleItem() == runner::RecordingHUDView::Middle::uploading &&
                                                  hud.view().percentText() == QStringLiteral("45%"); }));
  EXPECT_EQ(hud.view().rightItem(), runner::RecordingHUDView::Right::ring);
  testsupport::waitUntil([] { return false; }, 200);
  if (const QString shots = qEnvironmentVariable("VANTREL_HUD_SHOTS"); !shots.isEmpty())
    QGuiApplication::primaryScreen()->grabWindow(0, 1690, 50, 220, 90).save(QDir(shots).filePath("x11-recording-uploading.png"));
  notifications.post(runner::kMacUploadCompleted, {{"fileId", "file-7"}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return hud.view().middleItem() == runner::RecordingHUDView::Middle::completed; }));
  QElapsedTimer sinceCompleted;
  sinceCompleted.start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !panel.isVisible(); }, 4000));
  // The timer starts only once the wait above has noticed the completed state, so the measured
  // time can fall short of 1.5 s; 100 ms are allowed for that.
  EXPECT_GE(sinceCompleted.elapsed(), 1400) << "hidden 1.5 s after the upload completed";
  EXPECT_TRUE(focusStaysWithTheUser("through the upload"));
  EXPECT_EQ(heard.count("stopScreenRecording"), 1);
}

TEST_F(HUDFocusX11, CalendarPromptOffersItsButtonsWithoutTakingTheKeyboard) {
  QStringList opened;
  int raised = 0;
  // The first callback notes the link and answers true, the second only counts, so the test opens
  // no browser and can check both effects of the click.
  runner::CalendarEventNativeService calendar(
      settings, {[&](const QUrl& url) {
                   opened.append(url.toString());
                   return true;
                 },
                 [&] { ++raised; }});
  calendar.setEnabled(true);
  calendar.showEvent({"e1", "Design review", "2:00 PM - 2:30 PM", "https://meet.example.test/r", QStringLiteral("teams")});
  ASSERT_TRUE(testsupport::waitUntil([&] { return calendar.calendarHUD() && calendar.calendarHUD()->panel().isVisible(); }));
  runner::CalendarEventHUD& hud = *calendar.calendarHUD();
  const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect's right edge is inclusive: on an area 1920 wide starting at 0, right() is 1919 and the
  // expected x is 1903.
  EXPECT_EQ(hud.panel().geometry().topRight(), QPoint(visible.right() - 16, visible.top() + 16));
  EXPECT_TRUE(focusStaysWithTheUser("at the show"));

  runner::HUDActionButton& record = hud.view().recordScreenButton();
  const QPoint target = record.mapToGlobal(record.rect().center());
  pointerTo(target, false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return record.isVisible(); })) << "the buttons come under the pointer";
  pointerTo(target, true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QStringList({"https://meet.example.test/r"}));
  EXPECT_EQ(raised, 1);
  // The click ends in the prompt being dropped, so hud and record refer to nothing after this and
  // must not be used.
  EXPECT_TRUE(testsupport::waitUntil([&] { return calendar.calendarHUD() == nullptr; }));
  EXPECT_TRUE(focusStaysWithTheUser("at the click"));
}

}  // namespace
