#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class MeetingDetectionService;

// Both ways: the app switches meeting detection here, and the detector sends
// its prompts back on the same channel, which this handler lends it for as
// long as the handler lives. Its methods come with meeting detection.
// Thread: main thread.
class MeetingDetectionChannel : public MethodChannelHandler {
 public:
  MeetingDetectionChannel(const engine::BinaryMessenger::Endpoint& messenger, MeetingDetectionService& service);
  ~MeetingDetectionChannel() override;

 private:
  MeetingDetectionService& service_;
};

}  // namespace runner
