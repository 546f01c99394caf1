#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform::audio_devices {

// An audio device as the backend names it; kNoAudioDevice means none.
using AudioDeviceId = quint32;
inline constexpr AudioDeviceId kNoAudioDevice = 0;

// The audio devices of the system and their listeners, shaped by the meeting
// detector's microphone monitor: which devices are inputs, which one is the
// default, whether anything records from a device, and a listener for either.
// Reads answer from what the backend last learned and never wait on a server;
// failures turn into nothing with the reason. A backend that learns the
// devices in the background sees none until it knows them, and then runs its
// default-input listener once. Thread: main thread; listeners run there.
class AudioDeviceBackend {
 public:
  virtual ~AudioDeviceBackend() = default;

  // False while the backend has not learned the devices yet.
  virtual bool knowsDevices() const { return true; }

  // Devices that capture sound, in the system's order; none with the reason
  // when the system cannot be asked.
  virtual std::optional<std::vector<AudioDeviceId>> inputDevices(QString* error) = 0;
  // kNoAudioDevice when there is no default input; none with the reason when
  // the system cannot be asked.
  virtual std::optional<AudioDeviceId> defaultInputDevice(QString* error) = 0;
  virtual std::optional<QString> deviceName(AudioDeviceId device) = 0;
  virtual bool isBluetooth(AudioDeviceId device) = 0;
  // Some application records from the device.
  virtual bool isRunningSomewhere(AudioDeviceId device) = 0;

  // `changed` runs when what records from `device` changes. One listener per
  // device; false with the reason when it cannot be installed.
  virtual bool addRunningListener(AudioDeviceId device, std::function<void()> changed, QString* error) = 0;
  virtual void removeRunningListener(AudioDeviceId device) = 0;
  // `changed` runs when the default input device changes (and once when the
  // devices are first known).
  virtual bool addDefaultInputListener(std::function<void()> changed, QString* error) = 0;
  virtual void removeDefaultInputListener() = 0;
};

}  // namespace platform::audio_devices
