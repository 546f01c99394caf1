#include "platform/windows/EwmhActiveWindowSource.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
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

// Another program's window title is kept and logged up to this many characters.
constexpr int kMaxTitleChars = 256;
// Four UTF-8 bytes per character at most, in 32-bit units.
constexpr std::uint32_t kTitleLongs = kMaxTitleChars;

// The title cut to the cap, never inside a surrogate pair.
QString cappedTitle(QString title) {
  if (title.size() <= kMaxTitleChars) return title;
  int cut = kMaxTitleChars;
  if (title[cut - 1].isHighSurrogate()) --cut;
  title.truncate(cut);
  return title;
}

// The property's bytes (at most `longs` 32-bit units); none when the window does not hold it.
std::optional<QByteArray> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type, std::uint32_t longs = 4096) {
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, longs), nullptr);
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
  // A process name is at most 16 bytes; never read more than a line of it.
  return QString::fromLocal8Bit(comm.read(256)).trimmed();
}

// The command name of a process; a plain read, as the scan of /proc reads
// hundreds. `procFd`: /proc opened, so the path walk starts there.
QString commandName(const char* pidText, int procFd = AT_FDCWD) {
  char path[64];
  std::snprintf(path, sizeof path, procFd == AT_FDCWD ? "/proc/%s/comm" : "%s/comm", pidText);
  const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return {};
  return QString::fromLocal8Bit(buffer, int(got)).trimmed();
}

QString commandName(quint32 pid) {
  if (pid == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%u", pid);
  return commandName(text);
}

// Replies of one request per window, sent together: one round trip in all.
std::vector<std::optional<QByteArray>> properties(xcb_connection_t* connection, const std::vector<std::uint32_t>& windows,
                                                  xcb_atom_t name, xcb_atom_t type) {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (std::uint32_t window : windows) cookies.push_back(xcb_get_property(connection, 0, window, name, type, 0, 256));
  std::vector<std::optional<QByteArray>> values;
  values.reserve(windows.size());
  for (const auto& cookie : cookies) {
    auto* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply || reply->type == XCB_ATOM_NONE) {
      values.emplace_back();
    } else {
      values.emplace_back(QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply)));
    }
    std::free(reply);
  }
  return values;
}

}  // namespace

EwmhActiveWindowSource::EwmhActiveWindowSource(std::vector<ApplicationAlias> aliases) {
  for (ApplicationAlias& alias : aliases) {
    const QString key = alias.key.toLower();
    processAliases_.insert(key.left(15), alias);
    aliases_.insert(key, std::move(alias));
  }
}

EwmhActiveWindowSource::~EwmhActiveWindowSource() {
  stopWatching();
  if (queryConnection_) xcb_disconnect(queryConnection_);
}

xcb_connection_t* EwmhActiveWindowSource::queryConnection() {
  if (queryConnection_ && xcb_connection_has_error(queryConnection_)) {
    xcb_disconnect(queryConnection_);
    queryConnection_ = nullptr;
  }
  if (!queryConnection_) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return nullptr;
    }
    queryConnection_ = connection;
    queryRoot_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    clientListAtom_ = atom(connection, "_NET_CLIENT_LIST");
    activeWindowAtom_ = atom(connection, "_NET_ACTIVE_WINDOW");
    pidAtom_ = atom(connection, "_NET_WM_PID");
    stackingAtom_ = atom(connection, "_NET_CLIENT_LIST_STACKING");
    nameAtom_ = atom(connection, "_NET_WM_NAME");
    utf8Atom_ = atom(connection, "UTF8_STRING");
    typeAtom_ = atom(connection, "_NET_WM_WINDOW_TYPE");
    desktopTypeAtom_ = atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
    dockTypeAtom_ = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
  }
  return queryConnection_;
}

void EwmhActiveWindowSource::learnOwners(const std::vector<std::uint32_t>& windows) {
  xcb_connection_t* connection = queryConnection();
  if (!connection) return;
  // A window's class and pid are set before it is mapped and stay: only the
  // windows not seen before are asked about.
  std::vector<std::uint32_t> unknown;
  for (std::uint32_t window : windows) {
    if (!knownOwners_.contains(window)) unknown.push_back(window);
  }
  if (unknown.empty()) return;
  const auto classes = properties(connection, unknown, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  const auto pids = properties(connection, unknown, pidAtom_, XCB_ATOM_CARDINAL);
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    Owner owner;
    if (classes[i]) {
      // "instance\0class\0"
      const QList<QByteArray> parts = classes[i]->split('\0');
      if (!parts.isEmpty()) owner.instance = QString::fromLocal8Bit(parts[0]);
      if (parts.size() >= 2) owner.className = QString::fromLocal8Bit(parts[1]);
    }
    owner.pid = cardinal(pids[i]).value_or(0);
    owner.classAlias = aliasOfClass(owner);
    knownOwners_.insert(unknown[i], std::move(owner));
  }
}

const QString& EwmhActiveWindowSource::CommandNames::of(quint32 pid) {
  auto command = names.constFind(pid);
  if (command == names.constEnd()) command = names.insert(pid, commandName(pid));
  return *command;
}

std::vector<EwmhActiveWindowSource::Owner> EwmhActiveWindowSource::owners(const std::vector<std::uint32_t>& windows) {
  learnOwners(windows);
  // One read of /proc per process, however many windows it holds.
  CommandNames commands;
  std::vector<Owner> found(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    found[i] = knownOwners_.value(windows[i]);
    found[i].command = commands.of(found[i].pid);
  }
  return found;
}

void EwmhActiveWindowSource::forgetOtherWindows(const std::vector<std::uint32_t>& listed) {
  // An unchanged list forgets nothing, also when a window asked about
  // outside it (an active window beyond the list's cap) is known.
  if (listed == lastListed_) return;
  lastListed_ = listed;
  if (knownOwners_.size() <= qsizetype(listed.size())) return;
  QHash<std::uint32_t, Owner> kept;
  kept.reserve(qsizetype(listed.size()));
  for (std::uint32_t window : listed) {
    if (auto known = knownOwners_.constFind(window); known != knownOwners_.constEnd()) kept.insert(window, *known);
  }
  knownOwners_ = std::move(kept);
}

std::optional<ApplicationAlias> EwmhActiveWindowSource::aliasOfClass(const Owner& owner) const {
  for (const QString& key : {owner.className, owner.instance}) {
    if (key.isEmpty()) continue;
    if (const auto found = aliases_.constFind(key.toLower()); found != aliases_.constEnd()) return *found;
  }
  return std::nullopt;
}

RunningApplication EwmhActiveWindowSource::application(const Owner& owner) const {
  return application(owner, owner.command);
}

RunningApplication EwmhActiveWindowSource::application(const Owner& owner, const QString& command) const {
  RunningApplication app;
  app.pid = owner.pid;
  if (owner.classAlias) {
    app.identifier = owner.classAlias->identifier;
    app.name = owner.classAlias->name;
    return app;
  }
  if (!command.isEmpty()) {
    if (const auto found = processAliases_.constFind(command.toLower()); found != processAliases_.constEnd()) {
      app.identifier = found->identifier;
      app.name = found->name;
      return app;
    }
  }
  app.identifier = !owner.className.isEmpty() ? owner.className : owner.instance;
  app.name = !owner.className.isEmpty() ? owner.className : command;
  return app;
}

std::vector<RunningApplication> EwmhActiveWindowSource::runningApplications() {
  std::vector<RunningApplication> apps;
  QSet<QString> identifiers;
  QSet<quint32> pids;
  if (xcb_connection_t* connection = queryConnection()) {
    std::vector<std::uint32_t> windows;
    if (const auto list = property(connection, queryRoot_, clientListAtom_, XCB_ATOM_WINDOW)) {
      windows.resize(std::size_t(list->size()) / 4);
      std::memcpy(windows.data(), list->constData(), windows.size() * 4);
    }
    learnOwners(windows);
    // Closed windows are forgotten: what is kept follows the list.
    forgetOtherWindows(windows);
    // One read of /proc per process, however many windows it holds.
    CommandNames commands;
    for (std::uint32_t window : windows) {
      const auto owner = knownOwners_.constFind(window);
      if (owner == knownOwners_.constEnd()) continue;  // no query connection
      RunningApplication app = application(*owner, commands.of(owner->pid));
      if (app.pid) pids.insert(app.pid);
      if (app.identifier.isEmpty() || identifiers.contains(app.identifier)) continue;
      identifiers.insert(app.identifier);
      apps.push_back(std::move(app));
    }
  }
  if (processAliases_.isEmpty()) return apps;
  DIR* proc = ::opendir("/proc");
  if (!proc) return apps;
  // A process's name changes only when it runs another program: a known pid
  // is read again every kProcessRereadScans scans (a share of them each
  // scan), a new one at once; the pids gone are forgotten.
  ++processScan_;
  QHash<quint32, QString> names;
  names.reserve(processNames_.size());
  while (const dirent* entry = ::readdir(proc)) {
    bool numeric = false;
    const quint32 pid = QByteArrayView(entry->d_name).toUInt(&numeric);
    if (!numeric) continue;
    const auto known = processNames_.constFind(pid);
    const bool fresh = known == processNames_.constEnd() || (pid + processScan_) % kProcessRereadScans == 0;
    const QString& command = *names.insert(pid, fresh ? commandName(entry->d_name, ::dirfd(proc)) : *known);
    if (pids.contains(pid)) continue;
    const auto found = processAliases_.constFind(command.toLower());
    if (found == processAliases_.constEnd() || identifiers.contains(found->identifier)) continue;
    identifiers.insert(found->identifier);
    apps.push_back({found->identifier, found->name, pid});
  }
  ::closedir(proc);
  processNames_ = std::move(names);
  return apps;
}

std::optional<RunningApplication> EwmhActiveWindowSource::frontmostApplication() {
  xcb_connection_t* connection = queryConnection();
  if (!connection) return std::nullopt;
  const auto active = cardinal(property(connection, queryRoot_, activeWindowAtom_, XCB_ATOM_WINDOW));
  if (!active || *active == 0) return std::nullopt;
  const RunningApplication app = application(owners({*active}).front());
  if (app.identifier.isEmpty() && app.name.isEmpty()) return std::nullopt;
  return app;
}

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
    if (const auto name = property(connection, info.windowId, atom(connection, "_NET_WM_NAME"), utf8, kTitleLongs)) {
      info.title = cappedTitle(QString::fromUtf8(*name));
    } else if (const auto legacy =
                   property(connection, info.windowId, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, kTitleLongs)) {
      info.title = cappedTitle(QString::fromLatin1(*legacy));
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

std::optional<std::vector<WindowInfo>> EwmhActiveWindowSource::windowList() {
  xcb_connection_t* connection = queryConnection();
  if (!connection) return std::nullopt;
  const auto list = property(connection, queryRoot_, stackingAtom_, XCB_ATOM_WINDOW);
  if (!list) return std::nullopt;
  std::vector<std::uint32_t> windows(std::size_t(list->size()) / 4);
  std::memcpy(windows.data(), list->constData(), windows.size() * 4);
  // Front to back by the server's own stacking of their top-level frames:
  // window managers disagree on the order of the property itself.
  std::vector<std::uint32_t> tops = windows;
  std::vector<bool> settled(windows.size(), false);
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> asked;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      if (!settled[i]) asked.emplace_back(i, xcb_query_tree(connection, tops[i]));
    }
    if (asked.empty()) break;
    for (const auto& [i, cookie] : asked) {
      auto* reply = xcb_query_tree_reply(connection, cookie, nullptr);
      if (!reply || reply->parent == queryRoot_ || reply->parent == XCB_WINDOW_NONE) {
        settled[i] = true;
      } else {
        tops[i] = reply->parent;
      }
      std::free(reply);
    }
  }
  QHash<std::uint32_t, int> height;  // root's children come bottom to top
  if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, queryRoot_), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) height.insert(children[i], i);
    std::free(tree);
  }
  std::vector<std::size_t> order(windows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return height.value(tops[a], -1) > height.value(tops[b], -1); });
  std::vector<std::uint32_t> sorted;
  sorted.reserve(windows.size());
  for (std::size_t i : order) sorted.push_back(windows[i]);
  windows = std::move(sorted);

  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  attributeCookies.reserve(windows.size());
  for (std::uint32_t window : windows) attributeCookies.push_back(xcb_get_window_attributes(connection, window));
  const auto types = properties(connection, windows, typeAtom_, XCB_ATOM_ATOM);
  const auto names = properties(connection, windows, nameAtom_, utf8Atom_);
  const auto legacyNames = properties(connection, windows, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  const std::vector<Owner> found = owners(windows);

  std::vector<WindowInfo> shown;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto* attributes = xcb_get_window_attributes_reply(connection, attributeCookies[i], nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) continue;
    bool skipped = false;
    if (types[i]) {
      for (int at = 0; at + 4 <= types[i]->size(); at += 4) {
        quint32 type = 0;
        std::memcpy(&type, types[i]->constData() + at, 4);
        skipped |= type == desktopTypeAtom_ || type == dockTypeAtom_;
      }
    }
    if (skipped) continue;
    WindowInfo info;
    if (names[i]) info.title = cappedTitle(QString::fromUtf8(*names[i]));
    else if (legacyNames[i]) info.title = cappedTitle(QString::fromLatin1(*legacyNames[i]));
    info.ownerName = application(found[i]).name;
    shown.push_back(std::move(info));
  }
  return shown;
}

}  // namespace platform::windows
