#include "features/selected_video/SelectedVideoProvider.h"

#include "utils/Logger.h"

#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SelectedVideoProvider"));
  return instance;
}

}  // namespace

SelectedVideoProvider::SelectedVideoProvider(ApiClient* apiClient, QObject* parent)
    : QObject(parent), fileSystem_(apiClient) {}

QCoro::Task<> SelectedVideoProvider::getFile(QString id) {
  isLoading_ = true;
  if (!file_) status_ = RequestStatus::pending;
  emit changed();
  QPointer<SelectedVideoProvider> alive(this);
  try {
    auto request = fileSystem_.getFile(id);
    const std::optional<GetFileResponse> answer = co_await request;
    if (!alive) co_return;
    if (answer) {
      file_ = answer->file;
      status_ = RequestStatus::succeeded;
    } else {
      status_ = RequestStatus::failed;
      logger().warning(QStringLiteral("⚠️ Failed to fetch video details"));
    }
  } catch (const std::exception& error) {
    if (!alive) co_return;
    status_ = RequestStatus::failed;
    logger().severe(QStringLiteral("❌ Error fetching video details"), QString::fromUtf8(error.what()));
  }
  isLoading_ = false;
  emit changed();
}

}  // namespace app
