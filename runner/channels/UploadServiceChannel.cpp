/*
 * Acknowledges the app's two upload notices with a log line and a bare success, and looks at no
 * arguments.
 */
#include "runner/channels/UploadServiceChannel.h"

#include "runner/support/RunnerLog.h"

#include "engine/ChannelNames.h"

namespace runner {

UploadServiceChannel::UploadServiceChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kUploadService, QStringLiteral("📱 Upload service method called: ")) {
  setUnimplementedLine(QStringLiteral("⚠️ Unimplemented method: "));
  addMethod(QStringLiteral("resetRecordingTimer"), [](const engine::MethodCall&, const engine::MethodResult& result) {
    consoleLine(QStringLiteral("📱 Reset recording timer requested"));
    result.success();
  });
  // Success here means only that the request was noted: the handler reads no file name and starts
  // no transfer.
  addMethod(QStringLiteral("uploadAudio"), [](const engine::MethodCall&, const engine::MethodResult& result) {
    consoleLine(QStringLiteral("📤 Audio upload requested"));
    result.success();
  });
}

}  // namespace runner
