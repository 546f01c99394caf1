#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodResponse.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

namespace app {

// The app's client of the runner's voice recorder,
// "io.vantrel.app.voice_recorder/record". Answers come back as they are: the
// caller decides what a failure means. UI thread only.
class VoiceRecorderClient {
 public:
  explicit VoiceRecorderClient(const engine::BinaryMessenger::Endpoint& messenger);

  // "startRecording" {"filePath": path}
  QCoro::Task<engine::MethodResponse> startRecording(QString filePath) const;
  // "stopRecording": the recorded file's path, or nothing.
  QCoro::Task<engine::MethodResponse> stopRecording() const;
  QCoro::Task<engine::MethodResponse> pauseRecording() const;
  QCoro::Task<engine::MethodResponse> resumeRecording() const;
  // A map with "isRecording" and "isPaused" from a runner that knows it.
  QCoro::Task<engine::MethodResponse> getRecorderState() const;
  QCoro::Task<engine::MethodResponse> stopMultipartRecording() const;

 private:
  QCoro::Task<engine::MethodResponse> call(QString method, QVariant arguments = {}) const;

  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
