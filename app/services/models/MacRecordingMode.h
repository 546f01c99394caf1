#pragma once

#include <QString>

namespace app {

// What a recording captures. The app records screenWithAudio and audioOnly;
// screenOnly exists in every mapping.
enum class MacRecordingMode { audioOnly, screenOnly, screenWithAudio };

// "Audio Only", "Screen Only", "Screen Recording".
QString label(MacRecordingMode mode);
// The recorder's "recordingMode": "audio_only", "screen_only", "screen_with_audio".
QString recorderValue(MacRecordingMode mode);
// The output file's extension, without the dot: "m4a" for audio only, else "mp4".
QString outputExtension(MacRecordingMode mode);
// Only screenWithAudio uses the screen HUD and tray variant.
bool usesScreenVariant(MacRecordingMode mode);
// "MacRecordingMode." followed by the value's name.
QString textForm(MacRecordingMode mode);

}  // namespace app
