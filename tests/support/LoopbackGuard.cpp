/*
 * Decides per connection whether Qt may go direct: loopback gets no proxy, while any other host
 * records a test failure and gets a proxy on a local port. Qt takes ownership of the installed
 * factory.
 */
#include "LoopbackGuard.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace testsupport {

void LoopbackGuard::install() { QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackGuard()); }

bool LoopbackGuard::isLoopbackHost(const QString& host) {
  if (host.isEmpty()) return true;  // local sockets and unresolved queries
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // Only literal addresses parse here; no name is looked up, so every name but localhost counts as
  // outside.
  if (!address.setAddress(host)) return false;
  return address.isLoopback();
}

QList<QNetworkProxy> LoopbackGuard::queryProxy(const QNetworkProxyQuery& query) {
  const QString host = query.peerHostName();
  if (isLoopbackHost(host)) return {QNetworkProxy(QNetworkProxy::NoProxy)};
  ADD_FAILURE() << "a test tried to reach " << host.toStdString() << ":" << query.peerPort()
                << " — tests may only use loopback (the fake service)";
  // A closed port on loopback: the connection fails at once.
  return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
}

}  // namespace testsupport
