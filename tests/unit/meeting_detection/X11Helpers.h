/*
 * Gives tests on an X display a real window manager and plain windows that pass for other
 * applications. WindowManager starts jwm, waits until it has announced itself on the root window,
 * and cleans the root up again at the end. HelperWindows opens windows with a chosen class, pid,
 * title and type, and asks the manager to activate or iconify them, so those two requests need a
 * running manager. Each class talks to the display through its own xcb connections.
 */
#pragma once

#include "TestWait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace meetingtest {

// Creates the atom if the server doesn't know it yet, and waits for the reply. Without a reply the
// result is XCB_ATOM_NONE.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// A real window manager on the test display, for its EWMH root properties.
class WindowManager {
 public:
  // Returns true only once the manager has announced itself. A configuration file that can't be
  // written, a jwm that doesn't start, or a wait that runs out gives false.
  bool start() {
    const QString rc = dir_.filePath("jwmrc");
    QFile file(rc);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // With click focus, the pointer's position alone doesn't move the focus between windows.
    file.write(R"(<?xml version="1.0"?><JWM><FocusModel>click</FocusModel></JWM>)");
    file.close();
    jwm_.start(QStringLiteral("jwm"), {QStringLiteral("-f"), rc});
    if (!jwm_.waitForStarted()) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    // A started process has not necessarily taken over the display. The root property marks that
    // moment; while it is absent, the reply has type XCB_ATOM_NONE.
    const bool ready = testsupport::waitUntil([&] {
      auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
      const bool set = reply && reply->type != XCB_ATOM_NONE;
      std::free(reply);
      return set;
    });
    xcb_disconnect(c);
    return ready;
  }
  // The window manager leaves its EWMH root properties behind; without them
  // the next test on this display sees a bare server again (toolkits focus
  // windows themselves only when no window manager is announced).
  ~WindowManager() {
    // The manager has to be gone before the properties are deleted, or it could write them again.
    jwm_.terminate();
    jwm_.waitForFinished(3000);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* list = xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr)) {
      const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
      for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
        auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        // The name in the reply has no terminating zero, so its length must be passed along.
        if (name && QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)).startsWith("_NET_")) {
          xcb_delete_property(c, root, atoms[i]);
        }
        std::free(name);
      }
      std::free(list);
    }
    // Takes the focus off whatever window held it last, so that the next test doesn't inherit it.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c);
    // The server handles a connection's requests in order, so this reply shows that the deletions
    // and the focus change are done before the connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }

 private:
  // Declared before the process and therefore destroyed after it: the configuration outlasts the
  // jwm that reads it.
  QTemporaryDir dir_;
  QProcess jwm_;
};

// Plain X windows of "other applications", each with its class and owner pid.
class HelperWindows {
 public:
  HelperWindows() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  // Closing the connection also makes the server destroy the windows opened through it.
  ~HelperWindows() { xcb_disconnect(c_); }

  xcb_window_t open(const QByteArray& instance, const QByteArray& className, quint32 pid,
                    const QByteArray& title = {}, const char* type = nullptr) {
    const xcb_window_t window = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // WM_CLASS holds two strings, each ended by a zero byte: "zoom" and "Zoom" make 10 bytes.
    const QByteArray wmClass = instance + '\0' + className + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.constData());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, internAtom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // Without a title the property is left out altogether, not set to an empty string.
    if (!title.isEmpty()) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, internAtom(c_, "_NET_WM_NAME"),
                          internAtom(c_, "UTF8_STRING"), 8, uint32_t(title.size()), title.constData());
    }
    if (type) setType(window, type);
    // Mapped last, so that class, pid, title and type are already in place when the manager first
    // looks at the window.
    xcb_map_window(c_, window);
    xcb_flush(c_);
    return window;
  }
  // Asks the window manager to activate the window, as a pager would.
  void activate(xcb_window_t window) { askManager(window, "_NET_ACTIVE_WINDOW", 2 /* from a pager: obeyed */); }
  // Asks the window manager to iconify the window (it stays a client, unmapped).
  void iconify(xcb_window_t window) { askManager(window, "WM_CHANGE_STATE", 3 /* IconicState */); }
  void setType(xcb_window_t window, const char* type) {
    const xcb_atom_t value = internAtom(c_, type);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, internAtom(c_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        1, &value);
    xcb_flush(c_);
  }
  xcb_connection_t* connection() const { return c_; }

 private:
  // The message goes to the root window, where a manager listens with these masks, and names the
  // window it concerns inside the event. It is sent without waiting for an effect, so a test has
  // to wait for the result itself.
  void askManager(xcb_window_t window, const char* message, uint32_t value) {
    // Zeroed, so the data words after the first one are sent as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(c_, message);
    event.data.data32[0] = value;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace meetingtest
