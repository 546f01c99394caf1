#pragma once

#include "platform/audio_devices/AudioDeviceBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace runner {

// Tells the meeting detector when the microphone starts or stops being used
// by any application and when the default input device changes. It only
// reads device properties and listens to them; it never records.
// Thread: main thread; the callbacks are called from the backend's listeners
// there, synchronously.
class AudioDeviceMonitor {
 public:
  explicit AudioDeviceMonitor(platform::audio_devices::AudioDeviceBackend& devices);
  ~AudioDeviceMonitor();
  AudioDeviceMonitor(const AudioDeviceMonitor&) = delete;
  AudioDeviceMonitor& operator=(const AudioDeviceMonitor&) = delete;

  // The state found at start is recorded silently: no callback for it, also
  // when the backend learns the devices only after the start.
  void startMonitoring();
  void stopMonitoring();
  // True when any input device is in use, not only the default one.
  bool isMicrophoneInUse();

  bool isMonitoring() const { return isMonitoring_; }
  bool lastMicInUseState() const { return lastMicInUseState_; }
  platform::audio_devices::AudioDeviceId lastDefaultInputDeviceID() const { return lastDefaultInputDeviceID_; }

  std::function<void(bool inUse)> onMicrophoneStateChanged;
  std::function<void(std::optional<QString> deviceName)> onInputDeviceChanged;

 private:
  std::vector<platform::audio_devices::AudioDeviceId> getAllInputDevices();
  platform::audio_devices::AudioDeviceId getDefaultInputDeviceID();
  void setupMicRunningListener();
  void removeMicRunningListener();
  void setupDeviceChangeListener();
  void removeDeviceChangeListener();
  void handleMicrophoneStateChange();
  void handleInputDeviceChange();

  platform::audio_devices::AudioDeviceBackend& devices_;
  bool isMonitoring_ = false;
  bool lastMicInUseState_ = false;
  platform::audio_devices::AudioDeviceId lastDefaultInputDeviceID_ = platform::audio_devices::kNoAudioDevice;
  // The device whose running listener is installed, if any.
  std::optional<platform::audio_devices::AudioDeviceId> micListenerDevice_;
  bool deviceChangeListener_ = false;
  // Started before the backend knew the devices: what it learns first is
  // the state found at start.
  bool awaitingDevices_ = false;
  // Listeners that fire after the monitor is gone do nothing.
  std::shared_ptr<AudioDeviceMonitor*> self_;
};

}  // namespace runner
