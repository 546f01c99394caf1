/*
 * Lets the app configure the native API client and watch or steer the uploads that depend on it.
 * New credentials go to the client first and then wake the waiting uploads; the session list is
 * read from the store, while progress, resumption and abort go to the engine. All three are
 * borrowed by reference and must outlive this channel.
 */
#include "runner/channels/NativeUploadConfigChannel.h"

#include "runner/channels/ChannelArguments.h"
#include "runner/support/RunnerLog.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeUploadSession.h"
#include "runner/upload/UploadEngine.h"
#include "runner/upload/UploadSessionStore.h"

#include "engine/ChannelNames.h"

#include <QVariantList>

#include <optional>

namespace runner {
namespace {

// Times are converted to UTC first, so the text ends in Z, and Qt::ISODate drops the milliseconds:
// 14:05:09.750 at UTC+2 gives a time of 12:05:09Z. An invalid time gives an empty string.
QString isoSeconds(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

}  // namespace

NativeUploadConfigChannel::NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                     MacNativeApiClient& apiClient,
                                                     UploadEngine& uploads, UploadSessionStore& sessions)
    : MethodChannelHandler(messenger, engine::channels::kNativeUploadConfig,
                           QStringLiteral("⚙️ Native upload config method called: ")),
      apiClient_(apiClient),
      uploads_(uploads),
      sessions_(sessions) {
  using engine::MethodCall;
  using engine::MethodResult;
  addMethod(QStringLiteral("configureNativeApiClient"), [this](const MethodCall& call, const MethodResult& result) {
    const auto baseUrl = textArgument(call.arguments, "baseUrl");
    const auto token = textArgument(call.arguments, "authToken");
    // Both values are checked before anything changes, so a refused call leaves the earlier
    // configuration in place.
    if (!baseUrl || !token) {
      result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("baseUrl and authToken are required"));
      return;
    }
    // The client must have the new values before the retry below, or the waiting uploads would go
    // out with the old token.
    apiClient_.configure(*baseUrl, *token);
    uploads_.retryWaitingUploads();  // uploads held back by a stale token go on now
    consoleLine(QStringLiteral("⚙️ Native API client configured with base URL: ") + *baseUrl);
    result.success(true);
  });
  addMethod(QStringLiteral("updateNativeAuthToken"), [this](const MethodCall& call, const MethodResult& result) {
    const auto token = textArgument(call.arguments, "authToken");
    if (!token) {
      result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("authToken is required"));
      return;
    }
    apiClient_.updateAuthToken(*token);
    // As in configureNativeApiClient, the retry follows the token update.
    uploads_.retryWaitingUploads();
    consoleLine(QStringLiteral("⚙️ Native API auth token updated"));
    result.success(true);
  });
  addMethod(QStringLiteral("clearNativeApiConfig"), [this](const MethodCall&, const MethodResult& result) {
    apiClient_.clearConfiguration();
    consoleLine(QStringLiteral("⚙️ Native API configuration cleared"));
    result.success(true);
  });
  addMethod(QStringLiteral("isNativeApiConfigured"), [this](const MethodCall&, const MethodResult& result) {
    result.success(apiClient_.isConfigured());
  });
  addMethod(QStringLiteral("getIncompleteUploadSessions"), [this](const MethodCall&, const MethodResult& result) {
    QVariantList items;
    // With no active session the loop adds nothing and the app gets an empty list, not null.
    for (const MacNativeUploadSession& session : sessions_.getActiveSessions()) {
      items << sessionItem(session);
    }
    result.success(items);
  });
  addMethod(QStringLiteral("resumeIncompleteUploads"), [this](const MethodCall&, const MethodResult& result) {
    uploads_.resumeIncompleteSessions();
    // This true says that the resumption was asked for, not that any upload has finished.
    result.success(true);
  });
  addMethod(QStringLiteral("getCurrentUploadProgress"), [this](const MethodCall&, const MethodResult& result) {
    result.success(uploads_.getCurrentProgress());
  });
  addMethod(QStringLiteral("abortCurrentUpload"), [this](const MethodCall&, const MethodResult& result) {
    // Only the recording started last: earlier recordings still uploading go on.
    uploads_.abortCurrentUpload();
    result.success(true);
  });
}

// Missing optional values become plain defaults, so the app cannot tell an unknown total from
// zero. A session with three uploaded parts, no expected total and no error text gives
// uploadedParts 3, totalPartsExpected 0 and an empty lastError.
QVariantMap NativeUploadConfigChannel::sessionItem(const MacNativeUploadSession& session) {
  return {
      {"id", session.id},
      {"fileId", session.fileId},
      {"fileName", session.fileName},
      {"state", toJsonText(session.state)},
      {"uploadedParts", qint64(session.uploadedParts.size())},
      {"totalPartsExpected", session.totalPartsExpected.value_or(0)},
      {"errorCount", session.errorCount},
      {"lastError", session.lastError.value_or(QString())},
      {"createdAt", isoSeconds(session.createdAt)},
      {"lastModifiedAt", isoSeconds(session.lastModifiedAt)},
  };
}

}  // namespace runner
