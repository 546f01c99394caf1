/*
 * Turns the text of an opened link into a linkReceived signal with a parsed URL; attach() feeds it
 * from a dispatcher, and deliver() can also be called directly.
 */
#include "services/AuthCallbackRelay.h"

#include "engine/LinkDispatcher.h"

namespace app {

AuthCallbackRelay::AuthCallbackRelay(QObject* parent) : QObject(parent) {}

AuthCallbackRelay& AuthCallbackRelay::shared() {
  static AuthCallbackRelay* relay = new AuthCallbackRelay();  // lives until the process ends
  return *relay;
}

void AuthCallbackRelay::attach(engine::LinkDispatcher& links) {
  connect(&links, &engine::LinkDispatcher::linkReceived, this, &AuthCallbackRelay::deliver);
}

void AuthCallbackRelay::deliver(const QString& link) {
  // Strict parsing makes malformed text an invalid URL, which is dropped without a signal.
  const QUrl url(link, QUrl::StrictMode);
  if (url.isValid()) emit linkReceived(url);
}

}  // namespace app
