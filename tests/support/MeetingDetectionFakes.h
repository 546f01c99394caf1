#pragma once

#include "platform/audio_devices/AudioDeviceBackend.h"
#include "platform/windows/ApplicationEnvironment.h"

#include <map>

namespace meetingtest {

// Audio devices the test sets: what records from each and which is the
// default; the test fires the listeners as the system would.
class FakeAudioDevices : public platform::audio_devices::AudioDeviceBackend {
 public:
  using Id = platform::audio_devices::AudioDeviceId;
  struct Device {
    QString name;
    bool input = true;
    bool bluetooth = false;
    bool running = false;
  };
  std::map<Id, Device> devices;
  Id defaultInput = platform::audio_devices::kNoAudioDevice;
  bool failing = false;  // the system cannot be asked
  std::map<Id, std::function<void()>> runningListeners;
  std::function<void()> defaultListener;
  // Counts registrations of both kinds and never goes down, so replacing a listener counts again.
  int listenersAdded = 0;

  // A default microphone, device 1.
  static FakeAudioDevices withMicrophone() {
    FakeAudioDevices fake;
    // Only the name is given; the defaults make it an input that is neither Bluetooth nor running.
    fake.devices[1] = {QStringLiteral("Built-in Microphone")};
    fake.defaultInput = 1;
    return fake;
  }

  // An unknown id creates a device here, with an empty name and input set. The listener is called
  // even when the state stays the same.
  void setRunning(Id device, bool running) {
    devices[device].running = running;
    if (const auto found = runningListeners.find(device); found != runningListeners.end()) {
      // Called through a copy, because the listener may remove or replace itself, which would
      // destroy the stored function while it runs.
      const auto changed = found->second;
      changed();
    }
  }
  void setDefault(Id device) {
    defaultInput = device;
    if (defaultListener) {
      const auto changed = defaultListener;
      changed();
    }
  }

  // Ids come in ascending order, as the map keeps them. A failure gives no value, which differs
  // from an empty list: the system answered and has no inputs.
  std::optional<std::vector<Id>> inputDevices(QString* error) override {
    if (failing) {
      if (error) *error = QStringLiteral("unreachable");
      return std::nullopt;
    }
    std::vector<Id> inputs;
    for (const auto& [id, device] : devices) {
      if (device.input) inputs.push_back(id);
    }
    return inputs;
  }
  std::optional<Id> defaultInputDevice(QString* error) override {
    if (failing) {
      if (error) *error = QStringLiteral("unreachable");
      return std::nullopt;
    }
    return defaultInput;
  }
  std::optional<QString> deviceName(Id device) override {
    const auto found = devices.find(device);
    return found == devices.end() ? std::nullopt : std::optional<QString>(found->second.name);
  }
  // The count check comes first so that asking about an unknown id does not insert it through
  // operator[].
  bool isBluetooth(Id device) override { return devices.count(device) && devices[device].bluetooth; }
  bool isRunningSomewhere(Id device) override { return devices.count(device) && devices[device].running; }
  bool addRunningListener(Id device, std::function<void()> changed, QString*) override {
    ++listenersAdded;
    // One listener per device: a second registration replaces the first.
    runningListeners[device] = std::move(changed);
    return true;
  }
  void removeRunningListener(Id device) override { runningListeners.erase(device); }
  bool addDefaultInputListener(std::function<void()> changed, QString*) override {
    ++listenersAdded;
    defaultListener = std::move(changed);
    return true;
  }
  void removeDefaultInputListener() override { defaultListener = nullptr; }
};

// Running applications and the frontmost one, as the test sets them.
class FakeApplications : public platform::windows::ApplicationEnvironment {
 public:
  std::vector<platform::windows::RunningApplication> running;
  std::optional<platform::windows::RunningApplication> frontmost;
  std::vector<platform::windows::WindowInfo> windows;
  bool windowListFails = false;
  // Counts calls of runningApplications only; asking for the frontmost application leaves it
  // alone.
  int reads = 0;
  int windowReads = 0;

  std::vector<platform::windows::RunningApplication> runningApplications() override {
    ++reads;
    return running;
  }
  std::optional<platform::windows::RunningApplication> frontmostApplication() override { return frontmost; }
  std::optional<std::vector<platform::windows::WindowInfo>> windowList() override {
    // Counted before the failure check, so failed attempts show up too.
    ++windowReads;
    if (windowListFails) return std::nullopt;
    return windows;
  }
};

}  // namespace meetingtest
