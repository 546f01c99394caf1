/*
 * Watches the default input device and whether any input device is in use, and reports changes
 * through two callbacks. startMonitoring records the present state as a baseline and installs a
 * listener for changes of the default device and, once the backend knows its devices, one for the
 * default device's running state. When the default changes, the running listener moves to the new
 * device and the usage is compared again. Both handlers compare with the last recorded state, so a
 * notification that changes nothing reaches no callback.
 */
#include "runner/meetings/AudioDeviceMonitor.h"

#include "runner/support/RunnerLog.h"

namespace runner {

using platform::audio_devices::AudioDeviceId;
using platform::audio_devices::kNoAudioDevice;

namespace {

// A listener that calls `handle` on the monitor while it lives.
std::function<void()> weakly(const std::shared_ptr<AudioDeviceMonitor*>& self, void (AudioDeviceMonitor::*handle)()) {
  // Holding a weak pointer, the listener does not keep the shared handle alive. Both tests count:
  // lock fails once the handle is gone, and the inner pointer, cleared by the destructor, covers a
  // handle that something still holds at that moment.
  return [weak = std::weak_ptr<AudioDeviceMonitor*>(self), handle] {
    if (const auto alive = weak.lock(); alive && *alive) ((*alive)->*handle)();
  };
}

}  // namespace

AudioDeviceMonitor::AudioDeviceMonitor(platform::audio_devices::AudioDeviceBackend& devices)
    : devices_(devices), self_(std::make_shared<AudioDeviceMonitor*>(this)) {}

AudioDeviceMonitor::~AudioDeviceMonitor() {
  stopMonitoring();
  *self_ = nullptr;
}

// A failed listing is logged and read as no devices, so isMicrophoneInUse then answers false.
std::vector<AudioDeviceId> AudioDeviceMonitor::getAllInputDevices() {
  QString error;
  const auto devices = devices_.inputDevices(&error);
  if (!devices) {
    consoleLine(QStringLiteral("❌ AudioDeviceMonitor: Failed to get devices: ") + error);
    return {};
  }
  return *devices;
}

bool AudioDeviceMonitor::isMicrophoneInUse() {
  for (AudioDeviceId device : getAllInputDevices()) {
    if (devices_.isRunningSomewhere(device)) return true;
  }
  return false;
}

AudioDeviceId AudioDeviceMonitor::getDefaultInputDeviceID() {
  QString error;
  const auto device = devices_.defaultInputDevice(&error);
  if (!device) {
    consoleLine(QStringLiteral("❌ AudioDeviceMonitor: Failed to get default input device: ") + error);
    return kNoAudioDevice;
  }
  return *device;
}

void AudioDeviceMonitor::setupMicRunningListener() {
  const AudioDeviceId device = getDefaultInputDeviceID();
  if (device == kNoAudioDevice) {
    consoleLine(QStringLiteral("⚠️ AudioDeviceMonitor: No default input device, skipping mic running listener"));
    return;
  }
  QString error;
  const bool added =
      devices_.addRunningListener(device, weakly(self_, &AudioDeviceMonitor::handleMicrophoneStateChange), &error);
  if (!added) {
    consoleLine(QStringLiteral("❌ AudioDeviceMonitor: Failed to add mic running listener: ") + error);
    return;
  }
  // Recorded only after success, so removeMicRunningListener acts only on a device that has a
  // listener. After a failure, the next change of the default device tries again.
  micListenerDevice_ = device;
  consoleLine(QStringLiteral("✅ AudioDeviceMonitor: Mic running listener added for device %1").arg(device));
}

void AudioDeviceMonitor::removeMicRunningListener() {
  if (!micListenerDevice_) return;
  // Uses the remembered device, because the default may already be another one by the time the
  // listener is removed.
  devices_.removeRunningListener(*micListenerDevice_);
  micListenerDevice_.reset();
}

void AudioDeviceMonitor::setupDeviceChangeListener() {
  QString error;
  const bool added =
      devices_.addDefaultInputListener(weakly(self_, &AudioDeviceMonitor::handleInputDeviceChange), &error);
  if (!added) {
    consoleLine(QStringLiteral("❌ AudioDeviceMonitor: Failed to add device change listener: ") + error);
    return;
  }
  deviceChangeListener_ = true;
  consoleLine(QStringLiteral("✅ AudioDeviceMonitor: Device change listener added"));
}

void AudioDeviceMonitor::removeDeviceChangeListener() {
  if (!deviceChangeListener_) return;
  devices_.removeDefaultInputListener();
  deviceChangeListener_ = false;
}

// The running listener sits on the default device only, but each firing checks all input devices
// again.
void AudioDeviceMonitor::handleMicrophoneStateChange() {
  const bool inUse = isMicrophoneInUse();
  if (inUse == lastMicInUseState_) return;
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Mic state changed: ") +
              (inUse ? QStringLiteral("IN USE") : QStringLiteral("NOT IN USE")));
  // Stored before the callback, so code called from there reads the new value from
  // lastMicInUseState, and a nested notification of the same state stops at the comparison above.
  lastMicInUseState_ = inUse;
  if (onMicrophoneStateChanged) onMicrophoneStateChanged(inUse);
}

void AudioDeviceMonitor::handleInputDeviceChange() {
  if (awaitingDevices_) {
    // The backend has just learned the devices: this is the state found at
    // start, recorded as silently as a start that knew it.
    if (!devices_.knowsDevices()) return;
    // Cleared here so that the next notification counts as a real change.
    awaitingDevices_ = false;
    lastDefaultInputDeviceID_ = getDefaultInputDeviceID();
    lastMicInUseState_ = isMicrophoneInUse();
    setupMicRunningListener();
    return;
  }
  const AudioDeviceId device = getDefaultInputDeviceID();
  if (device == lastDefaultInputDeviceID_) return;
  // May be empty: the log then says "Unknown", while the callback receives the empty optional.
  const std::optional<QString> name = devices_.deviceName(device);
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Input device changed to: %1 (Bluetooth: %2)")
                  .arg(name.value_or(QStringLiteral("Unknown")),
                       devices_.isBluetooth(device) ? QStringLiteral("true") : QStringLiteral("false")));
  // Going from device 41 to 57, the listener leaves 41, 57 is recorded, and a listener is added to
  // 57 before anyone is told. The callback therefore finds the monitor already on the new device.
  removeMicRunningListener();
  lastDefaultInputDeviceID_ = device;
  setupMicRunningListener();
  if (onInputDeviceChanged) onInputDeviceChanged(name);
  // The switch itself can alter the usage without any running notification, so it is checked here,
  // after the device change has been reported.
  handleMicrophoneStateChange();
}

void AudioDeviceMonitor::startMonitoring() {
  if (isMonitoring_) {
    consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Already monitoring"));
    return;
  }
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Starting monitoring..."));
  // The baseline is taken before the listeners are installed, so their first notifications have
  // something to compare with.
  lastDefaultInputDeviceID_ = getDefaultInputDeviceID();
  lastMicInUseState_ = isMicrophoneInUse();
  // A backend still learning the devices runs the device listener when it
  // knows them; the running listener is installed then.
  awaitingDevices_ = !devices_.knowsDevices();
  if (!awaitingDevices_) setupMicRunningListener();
  // Needed in the waiting case too, since this listener is what ends the wait. Monitoring counts
  // as started even if a listener could not be added.
  setupDeviceChangeListener();
  isMonitoring_ = true;
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Monitoring started"));
}

// Reports nothing through the callbacks and leaves the last recorded state readable; the next
// start overwrites it.
void AudioDeviceMonitor::stopMonitoring() {
  if (!isMonitoring_) return;
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Stopping monitoring..."));
  removeMicRunningListener();
  removeDeviceChangeListener();
  awaitingDevices_ = false;
  isMonitoring_ = false;
  consoleLine(QStringLiteral("🎧 AudioDeviceMonitor: Monitoring stopped"));
}

}  // namespace runner
