#pragma once

#include "services/FileSystemService.h"
#include "services/RequestStatus.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace app {

class ApiClient;

// The state holder of the open recording. For now what the rest of the app
// asks of it: the open file and its reload; the recording detail feature
// grows it (transcript, outputs, chat).
class SelectedVideoProvider : public QObject {
  Q_OBJECT

 public:
  // Without a client the app-wide one serves.
  explicit SelectedVideoProvider(ApiClient* apiClient = nullptr, QObject* parent = nullptr);

  const std::optional<File>& file() const { return file_; }
  RequestStatus status() const { return status_; }
  bool isLoading() const { return isLoading_; }

  // Loads GET "/files/<id>" and holds its file; a failure leaves the status
  // failed. Never raises; callers do not wait for it.
  QCoro::Task<> getFile(QString id);

 signals:
  void changed();

 private:
  FileSystemService fileSystem_;
  std::optional<File> file_;
  RequestStatus status_ = RequestStatus::idle;
  bool isLoading_ = false;
};

}  // namespace app
