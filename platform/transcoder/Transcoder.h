#pragma once

#include "platform/transcoder/TranscodeRequest.h"

#include <atomic>

namespace transcoder {

// The converter lives in a module of its own, libVantrelTranscoder.so, loaded
// on first use, so the app library starts without FFmpeg. The module is the
// file $VANTREL_TRANSCODER_LIBRARY names when that is set; otherwise the one
// beside the running program, then the one of the build tree.
//
// Thread: any. The first call loads; every later call returns that outcome.
bool loadTranscoderModule(QString* error = nullptr);

// Blocking: runs the whole conversion on the calling thread. `cancel` is
// polled between packets and during network reads; a cancelled run fails
// and leaves whatever it wrote to the caller to delete.
TranscodeResult transcode(const TranscodeRequest& request, const std::atomic<bool>& cancel);

}  // namespace transcoder
