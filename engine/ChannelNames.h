#pragma once

#include <array>

// Every channel between the runner and the app library. Both sides name a
// channel only through these constants, so a typo cannot leave one side
// talking to nobody.
namespace engine::channels {

inline constexpr const char* kUploadService = "io.vantrel.app.upload_service";
inline constexpr const char* kVoiceRecorder = "io.vantrel.app.voice_recorder/record";
inline constexpr const char* kSoundLevel = "io.vantrel.app.voice_recorder/sound_level";
inline constexpr const char* kNativeNotification = "io.vantrel.app.native_notification";
inline constexpr const char* kMacRecorder = "io.vantrel.app.mac_recorder";
inline constexpr const char* kNativeUploadConfig = "io.vantrel.app.native_upload_config";
inline constexpr const char* kPermissions = "io.vantrel.app.permissions";
inline constexpr const char* kScreenCapture = "io.vantrel.app.screen_capture";
inline constexpr const char* kWindowCollection = "vantrel/window_collection";
inline constexpr const char* kRecordingRecovery = "io.vantrel.app.recording_recovery";
inline constexpr const char* kNativeDictationAudio = "io.vantrel.app.native_dictation_audio";
inline constexpr const char* kNativeDictationAudioStream = "io.vantrel.app.native_dictation_audio_stream";
inline constexpr const char* kMeetingDetection = "io.vantrel.app.meeting_detection";
inline constexpr const char* kCalendarEvents = "io.vantrel.app.calendar_events";
inline constexpr const char* kMacRecorderEvents = "io.vantrel.app.mac_recorder_events";
inline constexpr const char* kSoftwareUpdater = "io.vantrel.app.software_updater";
inline constexpr const char* kWindowControl = "io.vantrel.app/window_control";
// The app listens here for a native voice recorder's reports; the runner
// does not send on it, so it is not in the registration order.
inline constexpr const char* kRecorderEvents = "io.vantrel.app.recorder_events";
// A host of the app library's second entry point orders its dictation panel
// here; this runner starts neither, so it is not in the registration order.
inline constexpr const char* kDictationHud = "io.vantrel.app/dictation_hud";

// The order in which the runner registers them; the window-control channel
// comes last so that every other channel exists before the app can reach it.
inline constexpr std::array<const char*, 17> kRegistrationOrder = {
    kUploadService,       kVoiceRecorder,     kSoundLevel,           kNativeNotification,
    kMacRecorder,         kNativeUploadConfig, kPermissions,         kScreenCapture,
    kWindowCollection,    kRecordingRecovery, kNativeDictationAudio, kNativeDictationAudioStream,
    kMeetingDetection,    kCalendarEvents,    kMacRecorderEvents,    kSoftwareUpdater,
    kWindowControl,
};

}  // namespace engine::channels
