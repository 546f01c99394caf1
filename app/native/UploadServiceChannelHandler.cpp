/*
 * Serves a native sender that uploads a file in parts, using the app's own upload service. A
 * successful init stores a session under its upload id; chunk, complete, abort and pulse calls
 * look it up by that id. Arguments are read and checked synchronously in handle(), then a detached
 * coroutine does the network work and answers through its own copy of the result. State is shared
 * with those coroutines, so they can finish after the handler is destroyed.
 */
#include "native/UploadServiceChannelHandler.h"

#include "engine/ChannelArguments.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "services/RequestFailure.h"
#include "services/AppException.h"
#include "services/MultipartUploadService.h"
#include "services/UploadSourceResolver.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoroTask>

#include <map>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("UploadService"));
  return instance;
}

// Uses the text of the app's own exception types where one matches and falls back to what() for
// others.
QString describe(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&error)) return failure->describe();
  if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

// A required argument that is missing or of another kind fails the call.
struct MissingArgument : std::runtime_error {
  explicit MissingArgument(const QString& key)
      : std::runtime_error(("Missing or invalid argument: " + key).toStdString()) {}
};

QString requiredText(const engine::ChannelArguments& args, const QString& key) {
  const auto value = args.string(key);
  if (!value) throw MissingArgument(key);
  return *value;
}

}  // namespace

// Owned jointly by the handler and its running coroutines; the last holder destroys the service
// and the session table.
struct UploadServiceChannelHandler::State {
  std::unique_ptr<MultipartUploadService> uploads;
  std::map<QString, MultipartUploadSession> sessions;  // by upload id
};

UploadServiceChannelHandler::UploadServiceChannelHandler(const engine::BinaryMessenger::Endpoint& messenger,
                                                         ApiClient& api, StorageHttpClient* storage, QObject* parent)
    : QObject(parent), messenger_(messenger), messengerAlive_(&messenger.messenger()), state_(std::make_shared<State>()) {
  state_->uploads = std::make_unique<MultipartUploadService>(MultipartUploadConfig{}, api, storage);
}

UploadServiceChannelHandler::~UploadServiceChannelHandler() {
  // The registered callback captures a bare this, so it must come off the channel before the
  // object goes. The messenger may already be gone at shutdown, and then there is nothing to
  // clear.
  if (registered_ && messengerAlive_) {
    engine::MethodChannel(messenger_, QLatin1String(engine::channels::kUploadService)).setMethodCallHandler({});
  }
}

int UploadServiceChannelHandler::activeSessionCount() const { return int(state_->sessions.size()); }

void UploadServiceChannelHandler::initialize() {
  engine::MethodChannel(messenger_, QLatin1String(engine::channels::kUploadService))
      .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        // Turns a missing argument into an error reply, so the native caller gets an answer
        // instead of the exception leaving the callback.
        try {
          handle(call, result);
        } catch (const MissingArgument& e) {
          result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
        }
      });
  registered_ = true;
  logger().info(QStringLiteral("🔄 Upload service method channel initialized"));
}

void UploadServiceChannelHandler::handle(const engine::MethodCall& call, const engine::MethodResult& result) {
  const engine::ChannelArguments args(call.arguments);
  const QString& method = call.method;
  // A local copy to hand to the coroutines, which must not reach the state through this.
  std::shared_ptr<State> state = state_;

  if (method == QLatin1String("initializeMultipartUpload")) {
    const QString teamId = requiredText(args, QStringLiteral("teamId"));
    const QString folderId = requiredText(args, QStringLiteral("folderId"));
    const QString fileName = requiredText(args, QStringLiteral("fileName"));
    const QString contentType = requiredText(args, QStringLiteral("contentType"));
    logger().info(QStringLiteral("📱 Native requested multipart upload init for ") + fileName);
    // The lambda captures nothing and takes its data as by-value parameters. Those are copied into
    // the coroutine frame, while captures would live in the temporary lambda and dangle after the
    // first suspension. The other coroutines here follow the same pattern.
    [](std::shared_ptr<State> state, engine::MethodResult result, QString teamId, QString folderId, QString fileName,
       QString contentType) -> QCoro::Task<> {
      try {
        auto init = state->uploads->initializeChunkedUpload(
            contentType, fileName, folderId, UploadSourceResolver::resolve(UploadSourceType::audio), teamId);
        const MultipartUploadSession session = co_await init;
        // Stored before the reply goes out, so that a chunk sent as soon as the native side learns
        // the id finds its session.
        state->sessions[session.uploadId] = session;
        logger().info(QStringLiteral("✅ Multipart upload initialized: ") + session.uploadId);
        result.success(QVariantMap{{QStringLiteral("uploadSessionId"), session.uploadId},
                                   {QStringLiteral("fileId"), session.fileId}});
      } catch (const std::exception& e) {
        logger().severe(QStringLiteral("❌ Failed to initialize multipart upload: ") + describe(e));
        result.error(QStringLiteral("INIT_FAILED"), QStringLiteral("Failed to initialize multipart upload: ") + describe(e));
      }
    }(state, result, teamId, folderId, fileName, contentType);
    return;
  }

  if (method == QLatin1String("uploadChunk")) {
    const QString id = requiredText(args, QStringLiteral("uploadSessionId"));
    const auto partNumber = args.integer(QStringLiteral("partNumber"));
    if (!partNumber) throw MissingArgument(QStringLiteral("partNumber"));
    const auto data = args.bytes(QStringLiteral("data"));
    if (!data) throw MissingArgument(QStringLiteral("data"));
    logger().info(QStringLiteral("📱 Native requested chunk upload #%1 (%2 bytes)").arg(*partNumber).arg(data->size()));
    // Arguments are checked before the session, so a call lacking "data" reports that even when
    // its id is unknown too.
    const auto found = state->sessions.find(id);
    if (found == state->sessions.end()) {
      result.error(QStringLiteral("SESSION_NOT_FOUND"), QStringLiteral("Upload session not found: ") + id);
      return;
    }
    [](std::shared_ptr<State> state, engine::MethodResult result, MultipartUploadSession session, int part,
       QByteArray bytes) -> QCoro::Task<> {
      try {
        auto upload = state->uploads->uploadChunkData(std::move(bytes), part, std::move(session));
        co_await upload;
        logger().info(QStringLiteral("✅ Chunk #%1 uploaded successfully").arg(part));
        result.success(QVariantMap{{QStringLiteral("uploaded"), true}});
      } catch (const std::exception& e) {
        logger().severe(QStringLiteral("❌ Failed to upload chunk #%1: %2").arg(part).arg(describe(e)));
        result.error(QStringLiteral("UPLOAD_FAILED"), QStringLiteral("Failed to upload chunk: ") + describe(e));
      }
    }(state, result, found->second, int(*partNumber), *data);
    return;
  }

  if (method == QLatin1String("completeMultipartUpload")) {
    const QString id = requiredText(args, QStringLiteral("uploadSessionId"));
    logger().info(QStringLiteral("📱 Native requested multipart upload completion for ") + id);
    const auto found = state->sessions.find(id);
    if (found == state->sessions.end()) {
      result.error(QStringLiteral("SESSION_NOT_FOUND"), QStringLiteral("Upload session not found: ") + id);
      return;
    }
    [](std::shared_ptr<State> state, engine::MethodResult result, MultipartUploadSession session) -> QCoro::Task<> {
      try {
        auto finalize = state->uploads->finalizeChunkedUpload(session);
        co_await finalize;
        // Erased only after the finalize succeeded, so after a failure the session is still there
        // for another complete or an abort. Erasing by key instead of by the earlier iterator
        // matters: the table can change during the await, and a key already removed by an abort is
        // simply ignored.
        state->sessions.erase(session.uploadId);
        logger().info(QStringLiteral("✅ Multipart upload completed successfully"));
        result.success(QVariantMap{{QStringLiteral("completed"), true}});
      } catch (const std::exception& e) {
        logger().severe(QStringLiteral("❌ Failed to complete multipart upload: ") + describe(e));
        result.error(QStringLiteral("COMPLETE_FAILED"),
                     QStringLiteral("Failed to complete multipart upload: ") + describe(e));
      }
    }(state, result, found->second);
    return;
  }

  if (method == QLatin1String("abortMultipartUpload")) {
    const QString id = requiredText(args, QStringLiteral("uploadSessionId"));
    logger().info(QStringLiteral("📱 Native requested multipart upload abort for ") + id);
    const auto found = state->sessions.find(id);
    if (found == state->sessions.end()) {
      // Aborting an unknown id counts as done, so a repeated abort, or one sent after completion,
      // gets the same answer as the first.
      result.success(QVariantMap{{QStringLiteral("aborted"), true}});
      return;
    }
    // Out of the table at once, so that parts still arriving find no upload.
    const MultipartUploadSession session = found->second;
    // The session had to be copied before this, because erasing invalidates the iterator.
    state->sessions.erase(found);
    [](std::shared_ptr<State> state, engine::MethodResult result, MultipartUploadSession session) -> QCoro::Task<> {
      auto abort = state->uploads->abortMultipartUpload(std::move(session));
      co_await abort;
      logger().info(QStringLiteral("✅ Multipart upload aborted"));
      result.success(QVariantMap{{QStringLiteral("aborted"), true}});
    }(state, result, session);
    return;
  }

  if (method == QLatin1String("pulseMultipartUpload")) {
    const QString id = requiredText(args, QStringLiteral("uploadSessionId"));
    const QString fileId = requiredText(args, QStringLiteral("fileId"));
    logger().fine(QStringLiteral("📱 Native requested pulse for ") + fileId);
    const auto found = state->sessions.find(id);
    if (found == state->sessions.end()) {
      logger().warning(QStringLiteral("⚠️ Pulse requested for unknown session: ") + id);
      // A pulse for an unknown session is logged but answered as a success, unlike a chunk or a
      // completion, which fail with SESSION_NOT_FOUND.
      result.success();
      return;
    }
    [](std::shared_ptr<State> state, engine::MethodResult result, QString fileId, QString folderId,
       QString teamId) -> QCoro::Task<> {
      try {
        auto pulse = state->uploads->pulseMultipartUpload(fileId, folderId, teamId);
        co_await pulse;
        result.success();
      } catch (const std::exception& e) {
        logger().warning(QStringLiteral("⚠️ Failed to send pulse: ") + describe(e));
        result.error(QStringLiteral("error"), describe(e));
      }
    }(state, result, fileId, found->second.folderId, found->second.teamId);
    return;
  }

  if (method == QLatin1String("resetRecordingTimer")) {
    logger().info(QStringLiteral("📱 Native platform requested timer reset"));
    // Directly connected slots run inside this call, so they have handled the reset before the
    // native side gets its reply.
    resetRecordingTimer();
    result.success();
    return;
  }

  if (method == QLatin1String("uploadAudio")) {
    result.success();
    return;
  }

  // An unknown method is answered as an error with its name in the last argument; the message
  // itself is left empty.
  result.error(QStringLiteral("Unimplemented"), std::nullopt, QStringLiteral("Method %1 not implemented").arg(method));
}

void UploadServiceChannelHandler::resetRecordingTimer() {
  logger().info(QStringLiteral("🔄 Resetting recording timer"));
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  // Two resets within one millisecond notify once.
  if (now == timerReset_) return;
  // Updated before the signal, so a slot that reads timerReset() sees the new value. Resets at
  // 1000 and 1000 notify once, at 1000 and 1001 twice.
  timerReset_ = now;
  emit timerResetChanged(now);
}

}  // namespace app
