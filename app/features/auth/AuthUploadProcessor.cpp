/*
 * Two entry points check that a session is ready and that uploads are held, then meet in
 * process(), which picks the team and starts the upload. They differ in when the cache is loaded:
 * at start it is loaded first, after a sign-in only if nothing is held yet.
 */
#include "features/auth/AuthUploadProcessor.h"

#include "features/session/AppState.h"
#include "features/team/TeamProvider.h"
#include "features/upload/CacheUploads.h"
#include "services/ApiClient.h"

#include <QTextStream>

namespace app {
namespace {

// Qt::endl flushes the stream, so the line is written out at once.
void consoleLine(const QString& line) {
  QTextStream out(stdout);
  out << line << Qt::endl;
}

}  // namespace

AuthUploadProcessor::AuthUploadProcessor(AppState& appState, ApiClient& apiClient, TeamProvider& teams)
    : appState_(appState), apiClient_(apiClient), teams_(teams) {}

// A token alone isn't enough: the app state must have reached succeeded as well.
bool AuthUploadProcessor::sessionReady() const {
  return appState_.status() == RequestStatus::succeeded && apiClient_.token().has_value();
}

QCoro::Task<> AuthUploadProcessor::checkCachedUploadsOnStart(QWidget* context, CacheUploads& cacheUploads) {
  auto load = cacheUploads.initialize();
  co_await load;
  // Tested after the load, so a session that became ready during the await counts.
  if (!sessionReady() || !cacheUploads.hasUploads()) co_return;
  auto run = process(context, cacheUploads);
  co_await run;
}

QCoro::Task<> AuthUploadProcessor::processUploadsAfterAuth(QWidget* context, CacheUploads& cacheUploads) {
  if (!sessionReady()) co_return;
  if (!cacheUploads.hasUploads()) {
    auto load = cacheUploads.initialize();
    co_await load;
    if (!cacheUploads.hasUploads()) co_return;
  }
  auto run = process(context, cacheUploads);
  co_await run;
}

QCoro::Task<> AuthUploadProcessor::process(QWidget* context, CacheUploads& cacheUploads) {
  const QString folderId = QStringLiteral("default");
  std::optional<QString> teamId;
  // C++ forbids co_await inside a catch handler, so the message is carried out and the fallback
  // upload is awaited below.
  std::optional<QString> error;
  try {
    teamId = teams_.selectedTeamId();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (error) {
    consoleLine(QStringLiteral("Error processing cached uploads: ") + *error);
    const QString fallback = QStringLiteral("default");
    auto upload = cacheUploads.processUploadsAfterLogin(context, folderId, fallback);
    co_await upload;
    co_return;
  }
  // Only a thrown error falls back to the team "default"; a missing or empty id starts no upload.
  if (!teamId || teamId->isEmpty()) {
    consoleLine(QStringLiteral("Cannot process uploads: No team ID available"));
    co_return;
  }
  const QString target = *teamId;
  auto upload = cacheUploads.processUploadsAfterLogin(context, folderId, target);
  co_await upload;
}

}  // namespace app
