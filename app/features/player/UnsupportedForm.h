#pragma once

#include <QWidget>

namespace app {

class ErrorHandlingNetworkImage;
class MediaPlayerState;
class PlayerButton;

// "Playback unavailable" over the poster: shown while the owner reports that
// this media cannot be played here. Thread: UI.
class UnsupportedForm : public QWidget {
  Q_OBJECT

 public:
  explicit UnsupportedForm(MediaPlayerState& state, QWidget* parent = nullptr);
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MediaPlayerState& state_;
  ErrorHandlingNetworkImage* poster_;
  PlayerButton* closeButton_;
  PlayerButton* fullScreenButton_;
  QWidget* badge_;
};

}  // namespace app
