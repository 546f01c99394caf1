/*
 * Gathers what the display offers into one result, each query waiting for the server's reply. A
 * failed connection ends the probe early with an error text and the other fields at their
 * defaults, apart from the Wayland flag, which comes from the environment alone.
 */
#include "platform/permissions/DisplayProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// A missing reply counts as an absent extension. The caller owns xcb replies, and free() accepts
// null.
bool hasExtension(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
  const bool present = reply && reply->present;
  std::free(reply);
  return present;
}

}  // namespace

bool isWaylandSession() {
  return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

DisplayCapabilities probeDisplay() {
  DisplayCapabilities capabilities;
  capabilities.waylandSession = isWaylandSession();
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  // xcb_connect() reports failure through an error state on a non-null connection, which still has
  // to be disconnected.
  if (!connection || xcb_connection_has_error(connection)) {
    const char* display = std::getenv("DISPLAY");
    capabilities.error = display && *display ? QStringLiteral("Cannot open display %1").arg(QString::fromLocal8Bit(display))
                                             : QStringLiteral("No display (DISPLAY is not set)");
    if (connection) xcb_disconnect(connection);
    return capabilities;
  }
  capabilities.connected = true;
  capabilities.sharedMemoryImages = !capabilities.waylandSession && hasExtension(connection, "MIT-SHM");
  capabilities.syntheticInput = !capabilities.waylandSession && hasExtension(connection, "XTEST");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // At the start of the iteration rem still counts all screens, the current one included.
  capabilities.screens = screens.rem;
  if (screens.rem > 0) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screens.data->root), nullptr);
    // If the query fails, windows stays 0.
    if (tree) capabilities.windows = xcb_query_tree_children_length(tree);
    std::free(tree);
  }
  xcb_disconnect(connection);
  return capabilities;
}

}  // namespace platform
