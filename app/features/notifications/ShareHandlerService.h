#pragma once

#include "features/notifications/SharedFile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace app {

// The intake of files shared into the app by other applications. The
// desktop has no share extension: initialize() only logs and
// sharedFilesReceived is never emitted.
class ShareHandlerService : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  static ShareHandlerService& shared();

  QCoro::Task<> initialize();

 signals:
  // UploadProvider listens to it.
  void sharedFilesReceived(const QList<app::SharedFile>& files);
};

}  // namespace app
