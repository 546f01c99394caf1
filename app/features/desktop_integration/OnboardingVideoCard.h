#pragma once

#include <QPointer>
#include <QWidget>

namespace app {

class VideoController;

// The survey's portrait video card (9:16, rounded): a spinner until the video
// is ready, then the picture cropped to cover the card, with a replay mark
// once it has ended. Clicks are reported, not acted on. Thread: UI.
class OnboardingVideoCard : public QWidget {
  Q_OBJECT

 public:
  explicit OnboardingVideoCard(QWidget* parent = nullptr);

  // The controller stays the sheet's; null shows the spinner.
  void setVideo(VideoController* video);
  // The card's rectangle inside `area`: 9:16, centred, within the side margins.
  static QRect cardRect(const QRect& area);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<VideoController> video_;
  QWidget* spinner_ = nullptr;
};

}  // namespace app
