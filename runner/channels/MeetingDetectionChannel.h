#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class MeetingDetectionService;
class RunnerSettings;

// Both ways: the app switches meeting detection here, and the detector sends
// its prompts back on the same channel, which this handler lends it for as
// long as the handler lives.
// Thread: main thread.
class MeetingDetectionChannel : public MethodChannelHandler {
 public:
  MeetingDetectionChannel(const engine::BinaryMessenger::Endpoint& messenger, MeetingDetectionService& service,
                          RunnerSettings& settings);
  ~MeetingDetectionChannel() override;

 private:
  MeetingDetectionService& service_;
  RunnerSettings& settings_;
};

}  // namespace runner
