#pragma once

#include <QString>

namespace media {

// The encoders, muxers and resamplers of this layer live in a module of their
// own, libVantrelMedia.so, loaded on first use: FFmpeg and the hundred-odd
// libraries it pulls in stay out of the program's start-up. The module is
// the file $VANTREL_MEDIA_LIBRARY names when that is set; otherwise the one
// beside the running program, then the one of the build tree.
//
// Thread: any. The first call loads (it blocks for as long as the dynamic
// loader takes); every later call returns that outcome. False with the reason
// in `error` when the module cannot be loaded: the writers then fail their
// start with that reason, and no resampler is made.
bool loadMediaModule(QString* error = nullptr);

}  // namespace media
