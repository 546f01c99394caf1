#pragma once

#include "services/ConnectivityKind.h"

#include <QList>
#include <QObject>

namespace app {

// The system's report of its network links, and its changes.
class Connectivity : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The links up now; may throw when the system cannot be asked.
  virtual QList<ConnectivityKind> checkConnectivity() = 0;

 signals:
  void connectivityChanged(const QList<ConnectivityKind>& report);
};

}  // namespace app
