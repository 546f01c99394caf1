#pragma once

#include <QObject>

namespace app {

// The platform's audio session as the voice recorder uses it: configured
// once, activated around a recording, and telling of interruptions and of a
// lost output route. Linux has no such facility: this base succeeds at
// everything and never signals; tests derive from it to fail or to signal.
// A failing operation raises std::exception. UI thread only.
class AudioSession : public QObject {
  Q_OBJECT
 public:
  // What the recorder asks of the session (bit values of the target OS).
  struct Configuration {
    static constexpr int kAllowBluetooth = 4;
    static constexpr int kDefaultToSpeaker = 8;
    bool playAndRecord = true;
    int categoryOptions = kAllowBluetooth | kDefaultToSpeaker;
    bool spokenAudioMode = true;
    bool notifyOthersOnDeactivation = true;
  };

  using QObject::QObject;
  ~AudioSession() override = default;

  virtual void configure(const Configuration&) {}
  virtual void setActive(bool) {}

 signals:
  void interrupted();
  // The output route went away (headphones unplugged).
  void becomingNoisy();
};

}  // namespace app
