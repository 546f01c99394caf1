/*
 * Tests the real tray component at three levels: over D-Bus against a small watcher, as rendered
 * pixels, and as a live QMenu. The D-Bus tests run the watcher on its own thread and connection,
 * start the tray, wait until its item registers, and then read and click the exported menu from
 * another connection while this thread keeps handling events. They skip unless the platform is xcb
 * and a session bus is set. The icon tests need no tray and read panelIcon() pixel by pixel.
 */
#include "TestWait.h"

#include "features/desktop_integration/SystemTray.h"
#include "features/desktop_integration/TrayIconComponent.h"
#include "services/Preferences.h"

#include "TextFaults.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QCoroTask>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QDBusArgument>
#include <QIcon>
#include <QImage>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QSystemTrayIcon>
#include <QThread>

namespace traytest {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The least of a status-notifier watcher with a host: it answers the
// properties Qt reads and records the items that register.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return host_; }
  void setHost(bool host) { host_ = host; }
  int protocolVersion() const { return 0; }
  // Called from the test's thread while registrations arrive on the watcher's, hence the lock and
  // the returned copy.
  QStringList items() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    QMutexLocker lock(&mutex_);
    items_ << service;
  }
  void RegisterStatusNotifierHost(const QString&) {}

 private:
  mutable QMutex mutex_;
  QStringList items_;
  std::atomic<bool> host_{true};
};

// The watcher on a connection and thread of its own: Qt's tray asks it
// with blocking calls from the UI thread.
class WatcherThread {
 public:
  explicit WatcherThread(bool withHost = true) {
    thread_.start();
    // Created without a parent, because Qt doesn't move an object that has one to another thread.
    watcher_ = new Watcher;
    watcher_->setHost(withHost);
    watcher_->moveToThread(&thread_);
    // A named connection apart from sessionBus(), which Qt's tray uses: a blocking call from the
    // UI thread is then answered by the watcher's thread instead of waiting on itself.
    connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-test-watcher"));
    registered_ = connection_.isConnected() && connection_.registerService(kWatcherService) &&
                  connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  }
  ~WatcherThread() {
    connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    connection_.unregisterService(kWatcherService);
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-watcher"));
    QMetaObject::invokeMethod(watcher_, &QObject::deleteLater);
    thread_.quit();
    // Joins the thread before the QThread member is destroyed; destroying one that still runs is a
    // fatal error in Qt.
    thread_.wait();
  }
  bool registered() const { return registered_; }
  QStringList items() const { return watcher_->items(); }
  // A panel's host registering with the watcher, as the watcher announces it.
  bool registerHost() {
    // The property changes before the signal goes out, so a listener that reads it on the signal
    // finds true.
    watcher_->setHost(true);
    return connection_.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                                                       QStringLiteral("StatusNotifierHostRegistered")));
  }

 private:
  QThread thread_;
  Watcher* watcher_ = nullptr;
  // A disconnected placeholder, since QDBusConnection has no default constructor; the constructor
  // assigns the real one.
  QDBusConnection connection_{QString()};
  bool registered_ = false;
};

// One node of an exported menu layout: (ia{sv}av).
struct LayoutNode {
  int id = 0;
  QVariantMap properties;
  QList<LayoutNode> children;
};

// QDBusArgument is read as a stream, so the order must follow the signature: id, properties, then
// the array of children. Each child is a variant wrapping the same structure, which the function
// reads by calling itself; an entry without children has an empty array and ends the recursion.
LayoutNode readLayout(const QDBusArgument& argument) {
  LayoutNode node;
  argument.beginStructure();
  argument >> node.id >> node.properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    node.children << readLayout(child.variant().value<QDBusArgument>());
  }
  argument.endArray();
  argument.endStructure();
  return node;
}

// A call as the panel would make it: from another connection, while this
// thread keeps serving the item.
QDBusMessage callAsHost(const QDBusMessage& message) {
  // The same name gives back the connection already open, so repeated calls share one.
  QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-test-host"));
  // The bus call gives up after 5 s and the wait after 6 s, so a silent peer ends as an error
  // reply that callers can see by its type.
  QDBusPendingCall pending = host.asyncCall(message, 5000);
  testsupport::waitUntil([&] { return pending.isFinished(); }, 6000);
  return pending.reply();
}

TEST(TrayIconComponent, ATrayHostThatComesAfterStartIsPickedUp) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs the test environment's display and D-Bus session";
  }
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcherService))
      << "another watcher owns the name on this session";
  auto preferences = app::Preferences::inMemory();
  // makeComponent is left unset, so the tray makes its own component, the one that talks to the
  // desktop.
  app::SystemTray::Dependencies d;
  d.preferences = preferences.get();
  d.exit = [](int) {};
  app::SystemTray tray(std::move(d));
  QCoro::waitFor(tray.initialize());
  if (tray.hasTray()) GTEST_SKIP() << "the test display has a tray of its own";
  EXPECT_FALSE(tray.isInitialized());

  // The watcher comes first, its host a moment later: the icon comes with the host.
  WatcherThread watcher(false);
  ASSERT_TRUE(watcher.registered());
  // The condition is never true, so this handles events for a fixed 300 ms and gives an icon that
  // comes too early time to show.
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_FALSE(tray.hasTray()) << "a watcher without a host shows no icon";
  ASSERT_TRUE(watcher.registerHost());
  ASSERT_TRUE(testsupport::waitUntil([&] { return tray.isInitialized(); }, 5000));
  EXPECT_TRUE(tray.hasTray());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !watcher.items().isEmpty(); }, 5000)) << "the item registers with it";
  // `watcher` was declared after `tray` and is destroyed first, so the icon is taken down here
  // while its watcher still answers.
  tray.destroy();
  testsupport::drainEvents();
}

TEST(TrayIconComponent, RegistersWithTheSessionsWatcherAndExportsTheBuiltMenu) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs the test environment's display and D-Bus session";
  }
  // Has to be on the bus before Qt is asked for a tray and before the tray initialises.
  WatcherThread watcher;
  ASSERT_TRUE(watcher.registered()) << "another watcher owns the name on this session";
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

  auto preferences = app::Preferences::inMemory();
  QStringList clicked;
  app::SystemTray::Dependencies d;
  d.preferences = preferences.get();
  d.exit = [](int) {};
  app::SystemTray tray(std::move(d));
  tray.callbacks().onShowSettings = [&clicked] { clicked << "settings"; };
  QCoro::waitFor(tray.initialize());
  ASSERT_TRUE(tray.isInitialized());
  QCoro::waitFor(tray.setScreenRecordingMode(true));

  ASSERT_TRUE(testsupport::waitUntil([&] { return !watcher.items().isEmpty(); }));
  const QString item = watcher.items().first();
  // A bus name (unique or well-known) whose /StatusNotifierItem is the item.
  ASSERT_TRUE(item.startsWith(':') || item.startsWith("org.kde.StatusNotifierItem-")) << item.toStdString();

  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage getMenu = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
  getMenu << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusMessage menuPath = callAsHost(getMenu);
  ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
  // The reply nests the path: a D-Bus variant, the QVariant inside it, and in that the object
  // path.
  const QString path = menuPath.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  ASSERT_FALSE(path.isEmpty());

  // The labels of the exported menu, after the last rebuild (the stop entry).
  QStringList labels;
  QMap<QString, int> ids;
  // Asks again until the rebuilt menu has reached the exported layout. An error reply counts as
  // not ready yet, and each valid answer replaces the labels, so the failure message lists the
  // last menu seen.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    QDBusMessage layout = QDBusMessage::createMethodCall(item, path, "com.canonical.dbusmenu", "GetLayout");
    // In the dbusmenu protocol this asks from the root, id 0, for the full depth, with an empty
    // name list for all properties.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = callAsHost(layout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
    const LayoutNode root = readLayout(reply.arguments().at(1).value<QDBusArgument>());
    labels.clear();
    for (const LayoutNode& child : root.children) {
      const QString label = child.properties.value("label").toString();
      // Separators carry no label and are left out.
      if (!label.isEmpty()) {
        labels << label;
        ids[label] = child.id;
      }
    }
    return labels.contains("Stop Recording");
  })) << labels.join(" | ").toStdString();
  for (const char* expected : {"New Dictation", "Dictation History", "Fast Mode", "Mute Beeping Indicators",
                               "No upcoming meetings", "Hide Main Window", "Settings", "Quit Vantrel"}) {
    EXPECT_TRUE(labels.contains(expected)) << expected;
  }
  EXPECT_FALSE(labels.contains("New Screen Recording"));

  // A click the host reports reaches the tray's handler by its key.
  QDBusMessage event = QDBusMessage::createMethodCall(item, path, "com.canonical.dbusmenu", "Event");
  event << ids.value("Settings") << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
        << 0u;
  callAsHost(event);
  EXPECT_TRUE(testsupport::waitUntil([&] { return clicked == QStringList{"settings"}; }));

  tray.destroy();
  EXPECT_TRUE(testsupport::waitUntil([&] { return !bus.interface()->isServiceRegistered(item).value(); }));
}

TEST(TrayIconComponent, BothIconsComeAtEveryPanelSizeAndTheIdleBarsSitOnWholePixels) {
  for (const QString& resource : {app::SystemTray::kIdleIcon, app::SystemTray::kBusyIcon}) {
    SCOPED_TRACE(resource.toStdString());
    const QIcon icon = app::TrayIconComponent::panelIcon(resource);
    QList<QSize> expected;
    // The lists are compared in order, so the icon must hold its sizes in the order of
    // kPanelSizes, with none missing or extra.
    for (const int size : app::TrayIconComponent::kPanelSizes) expected << QSize(size, size);
    EXPECT_EQ(icon.availableSizes(), expected);
  }
  for (const int size : app::TrayIconComponent::kPanelSizes) {
    SCOPED_TRACE(size);
    const QImage image = app::TrayIconComponent::panelIcon(app::SystemTray::kIdleIcon)
                             .pixmap(size, size)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size));
    int opaque = 0;
    for (int x = 0; x < size; ++x) {
      // Samples the middle row; a size of 22, for instance, reads row 11. A bar edge that falls
      // between two pixels would be smoothed to an alpha between 0 and 255 and fail here.
      const int alpha = qAlpha(image.pixel(x, size / 2));
      EXPECT_TRUE(alpha == 0 || alpha == 255) << "x " << x << " alpha " << alpha;
      opaque += alpha == 255 ? 1 : 0;
    }
    EXPECT_GE(opaque, 10) << "five bars of at least two pixels";
  }
}

// Light bars in a dark outline: the icon reads on a white panel and on a black one.
TEST(TrayIconComponent, BothIconsReadOnLightAndDarkPanels) {
  for (const QString& resource : {app::SystemTray::kIdleIcon, app::SystemTray::kBusyIcon}) {
    for (const int size : app::TrayIconComponent::kPanelSizes) {
      SCOPED_TRACE(resource.toStdString() + " " + std::to_string(size));
      const QImage image =
          app::TrayIconComponent::panelIcon(resource).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
      int light = 0;
      int dark = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const QRgb p = image.pixel(x, y);
          // Translucent pixels take on the panel's colour, so they prove no contrast and are
          // skipped. Of the opaque ones, white at 255 counts as light, black as dark, and a middle
          // grey of 128 as neither.
          if (qAlpha(p) < 255) continue;
          const int grey = qGray(p);
          light += grey > 200 ? 1 : 0;
          dark += grey < 60 ? 1 : 0;
        }
      }
      EXPECT_GE(light, size) << "stands out on a dark panel";
      EXPECT_GE(dark, size) << "stands out on a light panel";
    }
  }
}

// Finds an entry by its key, which the component keeps as the object name. A rebuild replaces the
// actions, so callers look them up again; a missing key gives null.
QAction* actionFor(QMenu* menu, const QString& key) {
  for (QAction* action : menu->actions()) {
    if (action->objectName() == key) return action;
  }
  return nullptr;
}

TEST(TrayIconComponent, AClickThatRebuildsItsOwnMenuAndUserTextWithAmpersands) {
  auto preferences = app::Preferences::inMemory();
  app::TrayIconComponent* component = nullptr;
  QList<int> exits;
  app::SystemTray::Dependencies d;
  d.makeComponent = [&component]() -> std::unique_ptr<app::TrayComponent> {
    auto made = std::make_unique<app::TrayIconComponent>();
    component = made.get();
    return made;
  };
  d.preferences = preferences.get();
  d.isSignedIn = []() -> QCoro::Task<bool> { co_return true; };
  d.fetchMeetings = []() -> QCoro::Task<app::MeetingEventsResponse> {
    app::MeetingEventsResponse response;
    app::MeetingEvent event;
    event.name = QStringLiteral("R&D sync");
    // Based on the real clock, as this test has no virtual one, so the date in the label varies
    // and the check below compares just its end.
    event.startDateTime = QDateTime::currentDateTime().addDays(3);
    event.endDateTime = event.startDateTime.addSecs(1800);
    event.webLink = QStringLiteral("https://meet.example.test/rd");
    response.events = {event};
    co_return response;
  };
  d.exit = [&exits](int code) { exits << code; };
  app::SystemTray tray(std::move(d));
  QCoro::waitFor(tray.initialize());
  ASSERT_TRUE(tray.isInitialized());
  // The menu object stays the same across rebuilds while its actions change; the QPointer turns
  // null when the menu is deleted.
  QPointer<QMenu> menu = component->menu();

  // Drawn as Qt draws it where the tray host asks the item for its menu.
  menu->popup(QPoint(40, 40));
  testsupport::drainEvents();
  EXPECT_EQ(testsupport::menuTextFaults(menu).join("\n").toStdString(), "");
  menu->close();

  // The click's own action is still emitting when the menu is rebuilt.
  QPointer<QAction> best = actionFor(menu, "mode_best");
  ASSERT_TRUE(best);
  // trigger() emits synchronously, so the handler runs inside the action's own signal and deleting
  // the action there would crash on return.
  best->trigger();
  EXPECT_TRUE(best) << "an action must outlive its own signal";
  testsupport::drainEvents();
  // Draining events need not run deferred deletions when control is outside an event loop, so they
  // are sent explicitly before checking that the old action is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(best) << "the old entries go once their signal is done";
  EXPECT_EQ(preferences->getString("dictationMode"), "best");
  ASSERT_NE(actionFor(menu, "mode_best"), nullptr);
  EXPECT_TRUE(actionFor(menu, "mode_best")->isChecked());
  EXPECT_FALSE(actionFor(menu, "mode_fast")->isChecked());
  EXPECT_FALSE(actionFor(menu, "dictation_mode_label")->isEnabled());

  // "&" in a meeting's name is a letter, not a mnemonic.
  ASSERT_NE(actionFor(menu, "next_meeting"), nullptr);
  // Qt draws "&&" as one ampersand, so "R&D sync" has to be stored as "R&&D sync" to read
  // correctly.
  EXPECT_TRUE(actionFor(menu, "next_meeting")->text().endsWith(" - R&&D sync"))
      << actionFor(menu, "next_meeting")->text().toStdString();

  // Quit from the menu: the icon and its menu go after the click returns.
  actionFor(menu, "quit")->trigger();
  testsupport::drainEvents();
  EXPECT_EQ(exits, QList<int>{0});
  // Runs the deletions that quit left pending; the menu's QPointer then reads null, and the
  // component reports no icon.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(menu);
  EXPECT_EQ(component->icon(), nullptr);
}

}  // namespace
}  // namespace traytest

#include "TrayIconComponentTests.moc"
