#pragma once

#include "platform/audio_devices/AudioDeviceBackend.h"

#include <QCoroTask>
#include <QObject>

#include <map>
#include <memory>

struct pa_context;
struct pa_operation;

namespace platform::capture {
class PulseConnection;
}

namespace platform::audio_devices {

class SoundServerCalls;

// The audio devices of a PulseAudio server: input devices are its sources
// that are not monitors, the default input is the server's default source
// (none while that is a monitor), a device's name is its description, it is
// Bluetooth when its "device.bus" says so, and it runs somewhere while an
// uncorked record stream of a client is attached to it (a remap source's
// own stream belongs to no client and does not count).
//
// One subscription to sources, source outputs and the server keeps a picture
// current: the server's callbacks (on the connection's loop thread) only ask
// for a fresh picture; each finished picture is posted to the main thread in
// order, and there it replaces the old one and runs the listeners whose
// device's streams or default changed. So reads never wait on the server.
// The first read or listener of a session starts the watch on a thread of
// its own (connecting, subscribing, asking for the first picture, each with
// the connection's bounded wait); until that picture comes, reads see the
// last known one (none at first), and its arrival runs the default-input
// listener. A watch that fails is tried again at the next read. A context
// has one subscription: one backend per connection. Thread: main thread
// (see above for the loop and the watch's start).
class PulseAudioDevices : public AudioDeviceBackend {
 public:
  explicit PulseAudioDevices(platform::capture::PulseConnection& connection);
  ~PulseAudioDevices() override;

  bool knowsDevices() const override { return havePicture_; }

  std::optional<std::vector<AudioDeviceId>> inputDevices(QString* error) override;
  std::optional<AudioDeviceId> defaultInputDevice(QString* error) override;
  std::optional<QString> deviceName(AudioDeviceId device) override;
  bool isBluetooth(AudioDeviceId device) override;
  bool isRunningSomewhere(AudioDeviceId device) override;
  bool addRunningListener(AudioDeviceId device, std::function<void()> changed, QString* error) override;
  void removeRunningListener(AudioDeviceId device) override;
  bool addDefaultInputListener(std::function<void()> changed, QString* error) override;
  void removeDefaultInputListener() override;

  struct Source {
    AudioDeviceId id = kNoAudioDevice;
    QString name;
    QString description;
    bool bluetooth = false;
    bool monitor = false;
  };
  struct Picture {
    quint64 generation = 0;
    QString defaultSource;
    std::vector<Source> sources;
    // Per device, the record streams that count as using it, by stream index.
    std::map<AudioDeviceId, std::vector<quint32>> streams;
  };
  // Loop-thread side: what the server callbacks touch, under the loop lock.
  struct Watch;

 private:
  // Starts the watch unless it is starting: at once, the answer comes later.
  void ensureWatching();
  QCoro::Task<> startWatching();
  // What a read may answer now: false with the reason when there is no
  // picture and the last try to get one failed.
  bool readable(QString* error);
  void applyPosted(const Picture& picture);
  const Source* source(AudioDeviceId device) const;

  platform::capture::PulseConnection& connection_;
  std::unique_ptr<Watch> watch_;
  // The watch's start, which uses `watch_`: the destructor ends it first.
  std::unique_ptr<SoundServerCalls> soundCalls_;
  bool starting_ = false;
  QString lastError_;
  Picture picture_;
  bool havePicture_ = false;
  std::map<AudioDeviceId, std::function<void()>> runningListeners_;
  std::function<void()> defaultListener_;
  // Receives the posted pictures; gone with the backend, and its pending posts with it.
  QObject receiver_;
};

}  // namespace platform::audio_devices
