#pragma once

#include <QString>

namespace transcoder {

// One conversion into an MP4 file: H.264 video and AAC audio. A stream that
// is already H.264 (or AAC) is copied as it is; any other is encoded.
struct TranscodeRequest {
  QString input;   // a local path or a network URL
  QString output;  // the MP4 file to write (replaced)
  int crf = 23;    // x264 quality of encoded video
  int frameRate = 30;
  bool includeAudio = true;
  // FFmpeg's protocol_whitelist for the input: nothing else is opened,
  // whatever the input names. Empty: "http,https,tcp,tls" for an http(s)
  // input, else "file".
  QString protocolWhitelist;
  // A network input that sends nothing for this long fails the conversion.
  int readTimeoutMs = 30000;
  // An output that grows past this fails the conversion (the disk is shared).
  qint64 maxOutputBytes = qint64(8) << 30;
};

struct TranscodeResult {
  bool ok = false;
  QString error;           // why it failed, when it did
  bool copiedVideo = false;  // the video was remuxed, not encoded
  bool copiedAudio = false;
};

}  // namespace transcoder
