#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace app {

// An audio player (no picture). Made by MediaPlayerFactory; disposed by
// deleting it. Thread: UI.
class AudioPlayer : public QObject {
  Q_OBJECT

 public:
  enum class ProcessingState { idle, loading, buffering, ready, completed };
  // Answered once: no error when the source is loaded.
  using Done = std::function<void(std::optional<QString> error)>;

  using QObject::QObject;

  virtual void setUrl(const QUrl& url, Done done) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void seek(qint64 positionMs) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setSpeed(double speed) = 0;
  virtual std::optional<qint64> durationMs() const = 0;
  virtual double speed() const = 0;

  static QString stateName(ProcessingState state);

 signals:
  void positionChanged(qint64 positionMs);
  void durationChanged(qint64 durationMs);
  void stateChanged(app::AudioPlayer::ProcessingState state, bool playing);
};

}  // namespace app
