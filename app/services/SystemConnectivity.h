#pragma once

#include "services/Connectivity.h"

namespace app {

// Connectivity from Qt's network information (NetworkManager or GLib on
// Linux). Where no backend loads, or it cannot tell, the report is
// [unknown], which counts as connected.
class SystemConnectivity : public Connectivity {
  Q_OBJECT

 public:
  explicit SystemConnectivity(QObject* parent = nullptr);

  QList<ConnectivityKind> checkConnectivity() override;
};

}  // namespace app
