#pragma once

#include <QList>
#include <QObject>

namespace app {

// Sound levels (decibels, -160 silence up to 0) that move the audio form's
// waveform. The desktop has no voice-recorder audio service behind the
// player, so the Linux source never sends: the bars keep their shape.
class SoundLevelSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void levels(const QList<double>& decibels);
};

}  // namespace app
