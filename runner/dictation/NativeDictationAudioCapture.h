#pragma once

#include "engine/EventSink.h"

#include <memory>

namespace runner {

// The dictation microphone stream. Capture comes with dictation audio; for
// now it only holds the sink that chunks will go to. Thread: main thread.
class NativeDictationAudioCapture {
 public:
  void setEventSink(std::unique_ptr<engine::EventSink> sink) { sink_ = std::move(sink); }
  engine::EventSink* eventSink() const { return sink_.get(); }

 private:
  std::unique_ptr<engine::EventSink> sink_;
};

}  // namespace runner
