#pragma once

#include <QNetworkProxyFactory>

namespace testsupport {

// Tests talk to loopback only. Every Qt connection asks the application's
// proxy factory first: a host that is not loopback fails the running test and
// is sent to a closed local port, so nothing leaves the machine.
class LoopbackGuard : public QNetworkProxyFactory {
 public:
  static void install();
  static bool isLoopbackHost(const QString& host);
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

}  // namespace testsupport
