#include "runner/channels/WindowCollectionChannel.h"

#include "runner/support/RunnerLog.h"

#include "engine/ChannelNames.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>

namespace runner {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// EWMH: desktop 0xFFFFFFFF is "all desktops". The property serves window
// managers that read it at map time; the client message those that manage the
// window already. Other display servers keep their own behaviour: false.
bool showOnAllDesktops(QWidget& window) {
  // Other platforms (offscreen among them) may offer the X11 interface with
  // no connection behind it.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  const auto id = xcb_window_t(window.winId());
  const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return false;
  const uint32_t all = 0xFFFFFFFFu;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);

  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = desktop;
  message.data.data32[0] = all;
  message.data.data32[1] = 2;  // source: a pager-like request, honoured by strict managers too
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  return true;
}

}  // namespace

WindowCollectionChannel::WindowCollectionChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                 QWidget& mainWindow)
    : MethodChannelHandler(messenger, engine::channels::kWindowCollection,
                           QStringLiteral("🪟 Window collection method called: ")),
      mainWindow_(mainWindow) {
  addMethod(QStringLiteral("setCanJoinAllSpaces"),
            [this](const engine::MethodCall&, const engine::MethodResult& result) { setCanJoinAllSpaces(result); });
}

void WindowCollectionChannel::setCanJoinAllSpaces(const engine::MethodResult& result) {
  // Answered one main-loop turn later, from the window as it is then.
  QPointer<QWidget> window(&mainWindow_);
  QTimer::singleShot(0, &mainWindow_, [window, result] {
    if (!window || !window->isVisible() || window->isMinimized()) {
      result.error(QStringLiteral("NO_WINDOW"), QStringLiteral("No main window found"));
      return;
    }
    if (!showOnAllDesktops(*window)) {
      consoleLine(QStringLiteral("🪟 Showing on all desktops needs an X11 session; left as it is"));
      result.success(false);
      return;
    }
    consoleLine(QStringLiteral("🪟 Window collection behavior set to appear on all spaces"));
    result.success(true);
  });
}

}  // namespace runner
