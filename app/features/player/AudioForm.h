#pragma once

#include <QWidget>

class QLabel;

namespace app {

class MediaPlayerState;
class PlayerButton;
class ProgressRing;
class WaveformView;

// The audio form: close button and title, the waveform, the time row, and
// mute, play (a spinner until a duration is known) and speed. Thread: UI.
class AudioForm : public QWidget {
  Q_OBJECT

 public:
  explicit AudioForm(MediaPlayerState& state, QWidget* parent = nullptr);

  void refresh();
  // The last "/" segment of the URL without a final ".mp3", ".m4a" or ".wav"
  // (case-sensitive, not decoded; ".aac" stays).
  static QString titleFor(const QString& url);

 private:
  MediaPlayerState& state_;
  PlayerButton* closeButton_;
  QLabel* title_;
  WaveformView* waveform_;
  QLabel* position_;
  QLabel* duration_;
  PlayerButton* muteButton_;
  PlayerButton* playButton_;
  ProgressRing* spinner_;
  PlayerButton* speedButton_;
};

}  // namespace app
