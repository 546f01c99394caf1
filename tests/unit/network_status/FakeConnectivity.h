#pragma once

#include "services/Connectivity.h"

#include <stdexcept>

// A connectivity report the test sets; change() also tells the listeners.
class FakeConnectivity : public app::Connectivity {
 public:
  QList<app::ConnectivityKind> checkConnectivity() override {
    ++checks;
    if (failing) throw std::runtime_error("network information unavailable");
    return report;
  }
  void change(const QList<app::ConnectivityKind>& next) {
    report = next;
    emit connectivityChanged(next);
  }

  QList<app::ConnectivityKind> report{app::ConnectivityKind::wifi};
  bool failing = false;
  int checks = 0;
};
