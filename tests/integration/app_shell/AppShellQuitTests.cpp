// The real program quit each way a user or the session quits it: it ends
// with code 0, its last log line says so, the instance socket is gone and
// what the run wrote to the preferences is on disk.
#include "AppShellProcess.h"
#include "FakeService.h"
#include "PrivateDisplay.h"
#include "TestWait.h"
#include "services/Preferences.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace {

const QString kFirstLibraryFrame = QStringLiteral("🖼️ First library frame");
// What the start-up keeps of the initial data for the next start.
const QString kCachedInitialData = QStringLiteral("startup.initial_data.v1");

std::optional<xcb_keycode_t> keycodeOf(xcb_connection_t* c, xcb_keysym_t sym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - first + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
  if (!map) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  std::optional<xcb_keycode_t> found;
  for (int k = 0; k < count && !found; ++k) {
    for (int i = 0; i < per; ++i) {
      if (syms[k * per + i] == sym) found = xcb_keycode_t(first + k);
    }
  }
  std::free(map);
  return found;
}

// Ctrl+Q typed on `display` with XTest, to whichever window has the focus.
bool typeControlQ(const QString& display) {
  xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const auto control = keycodeOf(c, 0xffe3);  // Control_L
  const auto q = keycodeOf(c, 0x71);          // q
  if (control && q) {
    for (auto [key, type] : {std::pair{*control, XCB_KEY_PRESS}, {*q, XCB_KEY_PRESS}, {*q, XCB_KEY_RELEASE},
                             {*control, XCB_KEY_RELEASE}}) {
      xcb_test_fake_input(c, std::uint8_t(type), key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  xcb_disconnect(c);
  return control && q;
}

bool hasCachedInitialData(const QString& folder) {
  return app::Preferences::open(folder)->getString(kCachedInitialData).has_value();
}

class AppShellQuitTest : public testsupport::FakeServiceTest {};

TEST_F(AppShellQuitTest, EveryWayOfQuittingEndsWithCodeZeroAndLeavesWhatTheRunWrote) {
  struct Way {
    const char* name;
    bool onDisplay;  // the window on an X display of its own, for the keys
    std::function<bool(AppShellProcess&, const QString& display)> quit;
    const char* heard;  // the log line that shows the quit took that way
  };
  const auto signal = [](int number) {
    return [number](AppShellProcess& app, const QString&) { return ::kill(pid_t(app.processId()), number) == 0; };
  };
  const Way ways[] = {
      {"SIGTERM (the session ends)", false, signal(SIGTERM), "🛑 Termination signal received"},
      {"SIGINT (Ctrl+C in a terminal)", false, signal(SIGINT), "🛑 Termination signal received"},
      {"Ctrl+Q in the window (the app's Quit)", true,
       [](AppShellProcess& app, const QString& display) {
         // Keys typed before the shown window takes the focus go nowhere: typed again then.
         for (int attempt = 0; attempt < 5; ++attempt) {
           if (!typeControlQ(display)) return false;
           if (testsupport::waitUntil([&] { return app.processId() == 0; }, 4000)) break;
         }
         return true;
       },
       "Quitting application via system tray"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    AppShellProcess app(service().rootUrl().toString());
    testsupport::PrivateDisplay display;
    if (way.onDisplay) {
      ASSERT_TRUE(display.start()) << display.error().toStdString();
      app.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      app.setEnvironment(QStringLiteral("DISPLAY"), display.name());
    }
    const QString socket = QDir(app.home()).filePath(QStringLiteral("vantrel.sock"));
    const QString preferences = QDir(app.home()).filePath(QStringLiteral("data/Vantrel/Vantrel/preferences"));
    ASSERT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 30000)) << app.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket));
    // Written by the run, once the initial data came.
    EXPECT_TRUE(testsupport::waitUntil([&] { return hasCachedInitialData(preferences); }, 10000));

    ASSERT_TRUE(way.quit(app, display.name()));
    ASSERT_TRUE(app.waitForEnd(20000)) << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(app.output().contains(QString::fromUtf8(way.heard))) << app.output().toStdString();
    const QStringList lines = app.output().trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.last().toStdString(), "👋 Vantrel ended with code 0") << app.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_TRUE(hasCachedInitialData(preferences));
    EXPECT_EQ(app::Preferences::open(preferences)->getBool(QStringLiteral("permissions_onboarding_complete")), true);
  }
}

}  // namespace
