#pragma once

#include "services/Connectivity.h"
#include "utils/ClockTimer.h"

#include <chrono>

namespace app {

// Connectivity from Qt's network information (NetworkManager or GLib on
// Linux). Where no backend loads, or it cannot tell, the report is
// [unknown], which counts as connected. Loading a backend loads and probes
// every plugin: it waits until the window's first frame is past, and then
// reports what it found.
class SystemConnectivity : public Connectivity {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kBackendDelay{2};

  explicit SystemConnectivity(QObject* parent = nullptr);

  QList<ConnectivityKind> checkConnectivity() override;

 private:
  void attachBackend();

  ClockTimer backendTimer_;
};

}  // namespace app
