#include "platform/windows/EwmhActiveWindowSource.h"

#include <QFile>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform::windows {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

// The property's bytes; none when the window does not hold it.
std::optional<QByteArray> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type) {
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr);
  if (!reply || reply->type == XCB_ATOM_NONE) {
    std::free(reply);
    return std::nullopt;
  }
  QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  std::free(reply);
  return bytes;
}

std::optional<quint32> cardinal(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->size() < 4) return std::nullopt;
  quint32 value = 0;
  std::memcpy(&value, bytes->constData(), 4);
  return value;
}

QString processName(quint32 pid) {
  if (pid == 0) return {};
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

}  // namespace

EwmhActiveWindowSource::EwmhActiveWindowSource() = default;

EwmhActiveWindowSource::~EwmhActiveWindowSource() { stopWatching(); }

FocusedWindowInfo EwmhActiveWindowSource::focusedWindow() {
  FocusedWindowInfo info;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen =
      connection && !xcb_connection_has_error(connection) ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data
                                                          : nullptr;
  if (!screen) {
    if (connection) xcb_disconnect(connection);
    return info;
  }
  const auto active = cardinal(property(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"),
                                        XCB_ATOM_WINDOW));
  if (active) {
    info.reported = true;
    info.windowId = *active;
  } else {
    // A window manager that has activated nothing yet holds no property.
    info.reported = property(connection, screen->root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW)
                        .has_value();
  }
  if (info.windowId != 0) {
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (const auto name = property(connection, info.windowId, atom(connection, "_NET_WM_NAME"), utf8)) {
      info.title = QString::fromUtf8(*name);
    } else if (const auto legacy = property(connection, info.windowId, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
      info.title = QString::fromLatin1(*legacy);
    }
    info.processName =
        processName(cardinal(property(connection, info.windowId, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL))
                        .value_or(0));
    // WM_CLASS is "instance\0class\0": the class names the application.
    if (const auto wmClass = property(connection, info.windowId, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
      const QList<QByteArray> parts = wmClass->split('\0');
      if (parts.size() >= 2 && !parts[1].isEmpty()) info.applicationName = QString::fromLocal8Bit(parts[1]);
    }
    if (info.applicationName.isEmpty()) info.applicationName = info.processName;
  }
  xcb_disconnect(connection);
  return info;
}

void EwmhActiveWindowSource::watchActivation(std::function<void()> changed) {
  stopWatching();
  if (!changed) return;
  watchConnection_ = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = !xcb_connection_has_error(watchConnection_)
                                   ? xcb_setup_roots_iterator(xcb_get_setup(watchConnection_)).data
                                   : nullptr;
  if (!screen) {
    stopWatching();
    return;
  }
  activeAtom_ = atom(watchConnection_, "_NET_ACTIVE_WINDOW");
  // Other clients' event masks on the root are theirs: this connection asks
  // only for its own property notifications.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(watchConnection_, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(watchConnection_);
  changed_ = std::move(changed);
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watchConnection_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readNotifications(); });
  readNotifications();
}

void EwmhActiveWindowSource::readNotifications() {
  bool activation = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(watchConnection_)) {
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == activeAtom_) {
      activation = true;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(watchConnection_)) notifier_->setEnabled(false);
  // The handler may stop the watch: run it last.
  if (activation && changed_) {
    const auto changed = changed_;
    changed();
  }
}

void EwmhActiveWindowSource::stopWatching() {
  // The stop may come from the notifier's own signal: let it go afterwards.
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  changed_ = nullptr;
  if (watchConnection_) xcb_disconnect(watchConnection_);
  watchConnection_ = nullptr;
}

}  // namespace platform::windows
