#pragma once

#include "services/StreamingPost.h"

#include <memory>

namespace app {

// Unhooks a streamed read at once and deletes it on a later event-loop turn:
// the coroutine that owns it resumes inside the read's own ended signal.
struct StreamingPostLaterDelete {
  void operator()(StreamingPost* post) const {
    post->disconnect();
    post->deleteLater();
  }
};

// The owner of one streamed read of a coroutine.
using OwnedStreamingPost = std::unique_ptr<StreamingPost, StreamingPostLaterDelete>;

}  // namespace app
