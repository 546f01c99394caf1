#pragma once

#include <QWidget>

namespace app {

class ErrorHandlingNetworkImage;

// The still frame as large as it fits whole, on black, 16 points in from
// every edge of the window, with a white close button; a tap on the picture
// closes it too. Shown inside a DialogRoute over an 85 % black scrim.
// UI thread only.
class ScreenshotFullscreenView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInset = 16;

  // An empty address shows "Image not available".
  explicit ScreenshotFullscreenView(const QString& imageUrl, QWidget* parent = nullptr);

  // Opens it over `context`'s window.
  static void open(QWidget* context, const QString& imageUrl);

  ErrorHandlingNetworkImage* image() const { return image_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void close();

  ErrorHandlingNetworkImage* image_ = nullptr;
  QWidget* closeButton_ = nullptr;
};

}  // namespace app
