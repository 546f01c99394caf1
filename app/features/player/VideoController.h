#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// A video player over one source (a network URL or a local file). Made by
// MediaPlayerFactory; the one who made it disposes it by deleting it.
// Thread: UI. changed() follows every change of value().
class VideoController : public QObject {
  Q_OBJECT

 public:
  struct Value {
    bool initialized = false;
    bool playing = false;
    bool buffering = false;
    bool completed = false;  // played to its end
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    qint64 bufferedEndMs = 0;  // end of the last buffered range, 0 for none
    QSize size;                // the picture's pixel size
    // Whether the loaded media has a picture; none until the player knows.
    std::optional<bool> hasVideo;
    double speed = 1.0;
    double volume = 1.0;
  };
  // Answered once: no error when the media is ready to play.
  using InitDone = std::function<void(std::optional<QString> error)>;

  using QObject::QObject;

  const Value& value() const { return value_; }
  virtual void initialize(InitDone done) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // `done` (optional) runs once the seek has been carried out or refused.
  virtual void seekTo(qint64 positionMs, std::function<void()> done = {}) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setSpeed(double speed) = 0;
  // The latest picture, null before the first.
  virtual QImage currentFrame() const { return {}; }
  // Its owner is done with it but cannot delete it yet (it may be the one
  // calling): it goes quiet at once and gives up its media; the later delete
  // is all that is left, and nothing asked of it until then plays again.
  virtual void retire() { pause(); }

 signals:
  void changed();
  void frameChanged();

 protected:
  Value value_;
};

}  // namespace app
