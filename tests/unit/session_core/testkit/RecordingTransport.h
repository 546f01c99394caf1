#pragma once

#include "services/ErrorReportTransport.h"

#include <QJsonObject>
#include <QList>

namespace sessiontest {

// Keeps every error report instead of sending it.
class RecordingTransport : public app::ErrorReportTransport {
 public:
  explicit RecordingTransport(QList<QJsonObject>* sink) : sink_(sink) {}
  void send(const QJsonObject& report) override { sink_->append(report); }

 private:
  QList<QJsonObject>* sink_;
};

}  // namespace sessiontest
