/*
 * Picks link-like arguments from a command line and re-emits forwarded links as a signal.
 */
#include "engine/LinkDispatcher.h"

#include <QRegularExpression>

namespace engine {

LinkDispatcher::LinkDispatcher(QObject* parent) : QObject(parent) {}

QStringList LinkDispatcher::linksIn(const QStringList& arguments) {
  static const QRegularExpression link(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  QStringList links;
  // Index 0 is skipped because it conventionally holds the program's own path.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (link.match(arguments[i]).hasMatch()) links.append(arguments[i]);
  }
  return links;
}

void LinkDispatcher::deliver(const QString& link) { emit linkReceived(link); }

}  // namespace engine
