/*
 * Gives the tray tests a world without a desktop, a network or real time. The fixture builds a
 * SystemTray from dependencies(), whose lambdas count calls and read the fixture's switches, so a
 * test scripts behaviour by setting members, even between calls. The tray's factory hands it a
 * FakeTrayComponent and leaves a raw pointer in `component`, through which tests read icons and
 * menus and send clicks. Zone, clock and fakes have to outlive the tray that uses them.
 */
#pragma once

#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/SystemTray.h"
#include "features/desktop_integration/TrayComponent.h"
#include "services/Preferences.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

// Readable failures for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace traytest {

using namespace std::chrono_literals;

// Records what the tray hands to the desktop's icon; any operation can be made to fail.
class FakeTrayComponent : public app::TrayComponent {
 public:
  // Throws before recording, so a refused icon doesn't appear in the list; setMenu() does the same
  // for menus.
  void setIcon(const QString& resource) override {
    if (failIcon) throw std::runtime_error("icon refused");
    icons << resource;
  }
  void setMenu(const app::TrayMenu& items) override {
    if (failMenu) throw std::runtime_error("menu refused");
    menus << items;
  }
  void popUpContextMenu() override { ++popups; }
  void destroy() override {
    journal << "destroy";
    if (failDestroy) throw std::runtime_error("destroy refused");
  }

  // The item of the last menu with that key; a test failure when there is none.
  app::TrayMenuItem item(const QString& key) const {
    // A menu must have been set before, as last() isn't valid on an empty list. The item is
    // returned by value, so a later rebuild can't invalidate it.
    for (const app::TrayMenuItem& i : menus.last()) {
      if (i.key == key) return i;
    }
    ADD_FAILURE() << "no menu entry " << key.toStdString();
    return {};
  }
  // The handler may rebuild the menu during the call, so it gets a copy. The disabled flag isn't
  // looked at, and a missing key fails the test but still sends a default item.
  void click(const QString& key) {
    const app::TrayMenuItem clicked = item(key);
    if (onItemClick) onItemClick(clicked);
  }

  QStringList icons;
  QList<app::TrayMenu> menus;
  int popups = 0;
  QStringList journal;
  bool failIcon = false;
  bool failMenu = false;
  bool failDestroy = false;
};

// One row per line: "key label", "[x]"/"[ ]" before a checkbox's label,
// " (off)" after a disabled entry's, "-" for a separator.
inline QStringList describe(const app::TrayMenu& menu) {
  QStringList rows;
  for (const app::TrayMenuItem& item : menu) {
    if (item.type == app::TrayMenuItem::Type::separator) {
      rows << QStringLiteral("-");
      continue;
    }
    QString row = item.key + QLatin1Char(' ');
    if (item.type == app::TrayMenuItem::Type::checkbox) row += item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    row += item.label;
    if (item.disabled) row += QStringLiteral(" (off)");
    rows << row;
  }
  return rows;
}

// Local time in Berlin and English month names for one test.
class BerlinTime {
 public:
  BerlinTime() {
    // Copied at once, because the text getenv() points to may change with the setenv() below.
    if (const char* old = std::getenv("TZ")) previous_ = QByteArray(old);
    // The rule is spelled out in POSIX form, so it needs no zone database; tzset() then makes the
    // C library read it.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  ~BerlinTime() {
    QLocale::setDefault(QLocale::c());
    if (previous_) {
      setenv("TZ", previous_->constData(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<QByteArray> previous_;
};

// The tray on a fake component, in-memory preferences, a fake runner on the
// window-control channel and a scripted meeting service, at a fixed local
// time (Tuesday 10 March 2026, 09:00 in Berlin).
class SystemTrayTest : public ::testing::Test {
 public:
  // The channel object is a temporary, yet its handler goes on serving through `messenger`. A call
  // is recorded before the answer is chosen, so failed calls count too.
  SystemTrayTest() {
    timing::Clock::setCurrent(&clock);
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          runnerCalls << call.method;
          if (runnerFailing) {
            result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("runner refused"));
          } else {
            result.success({});
          }
        });
  }
  ~SystemTrayTest() override {
    // The tray goes first by hand. Members declared after it, such as exitCodes and runnerCalls,
    // would otherwise be destroyed before it while its lambdas still refer to them.
    tray.reset();
    timing::Clock::setCurrent(nullptr);
  }

  static QDateTime local(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime);
  }
  // The name doubles as the event id, and the meeting lasts 1800 s: a start at 10:15 ends at
  // 10:45.
  static app::MeetingEvent meeting(const QString& name, const QDateTime& start,
                                   const QString& link = QStringLiteral("https://meet.example.test/abc-defg")) {
    app::MeetingEvent event;
    event.eventId = name;
    event.provider = QStringLiteral("google_meet");
    event.name = name;
    event.startDateTime = start;
    event.endDateTime = start.addSecs(1800);
    event.webLink = link;
    return event;
  }

  app::SystemTray::Dependencies dependencies() {
    app::SystemTray::Dependencies d;
    d.makeComponent = [this]() -> std::unique_ptr<app::TrayComponent> {
      ++componentsMade;
      if (noTray) return nullptr;
      auto made = std::make_unique<FakeTrayComponent>();
      component = made.get();
      return made;
    };
    d.preferences = preferences.get();
    d.messenger = &messenger.app();
    d.isSignedIn = [this]() -> QCoro::Task<bool> {
      ++signInChecks;
      co_return signedIn;
    };
    d.fetchMeetings = [this]() -> QCoro::Task<app::MeetingEventsResponse> {
      ++requests;
      ++inFlight;
      maxInFlight = std::max(maxInFlight, inFlight);
      if (fetchDelay > 0ms) {
        auto pause = timing::Clock::current().sleep(fetchDelay);
        co_await pause;
      }
      // Counted down before the throw, so a failed request also leaves inFlight balanced.
      --inFlight;
      if (fetchFails) throw std::runtime_error("Failed to fetch meetings: busy");
      app::MeetingEventsResponse response;
      response.isGoogleCalendarConnected = true;
      // Read after the delay, so a change to `events` while the request is out shows in its
      // answer.
      response.events = events;
      co_return response;
    };
    d.featureFlag = [this](app::FeatureFlagKey key) { return flagsOn.contains(int(key.kind())); };
    d.openUrl = [this](const QUrl& url) {
      opened << url;
      return true;
    };
    d.exit = [this](int code) {
      // Shares the component's journal with destroy(), which lets a test compare their order;
      // without a tray there is no component to write to.
      if (component) component->journal << "exit";
      exitCodes << code;
    };
    return d;
  }

  // A tray with the fixture's services; initialise it with start().
  app::SystemTray& make() {
    tray = std::make_unique<app::SystemTray>(dependencies());
    return *tray;
  }
  // Made and initialised, the menu set once.
  app::SystemTray& start() {
    if (!tray) make();
    // Waits for the whole task while the virtual clock stands still, so tests with a fetchDelay
    // call initialize() themselves and advance the clock.
    QCoro::waitFor(tray->initialize());
    testsupport::drainEvents();
    return *tray;
  }
  void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
    testsupport::drainEvents();
  }
  QStringList lastMenu() const { return describe(component->menus.last()); }

  BerlinTime zone;  // first: the clock's start is read in this zone
  timing::VirtualClock clock{local(10, 9)};
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  engine::BinaryMessenger messenger;
  std::unique_ptr<app::SystemTray> tray;
  // Not owned: null until the factory runs, and invalid once the tray has destroyed its component.
  FakeTrayComponent* component = nullptr;
  int componentsMade = 0;
  bool noTray = false;

  bool signedIn = true;
  QList<app::MeetingEvent> events;
  bool fetchFails = false;
  std::chrono::milliseconds fetchDelay{0};
  int requests = 0;
  int signInChecks = 0;
  int inFlight = 0;
  int maxInFlight = 0;
  QSet<int> flagsOn;

  QStringList runnerCalls;
  bool runnerFailing = false;
  QList<QUrl> opened;
  QList<int> exitCodes;
};

}  // namespace traytest
