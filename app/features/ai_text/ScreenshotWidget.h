#pragma once

#include "services/FileSystemService.h"
#include "utils/ClockTimer.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace app {

class ErrorHandlingNetworkImage;
class ProgressRing;

// A still frame of the recording that a template result asks for at a
// moment: fetched once when first shown (its address shared by every view
// through one process-wide cache), drawn 16:9 with its time in the corner.
// A tap seeks (the callback) and says so; a long press opens it full screen.
// State is written only while the view exists. UI thread only.
class ScreenshotWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 600;
  static constexpr int kVerticalSpace = 24;
  static constexpr int kRadius = 8;
  static constexpr int kLongPressMs = 500;

  ScreenshotWidget(qint64 timestamp, QString fileId, std::function<void(qint64)> onTap, FileSystemService files,
                   QWidget* parent = nullptr);
  ~ScreenshotWidget() override;

  // "01:05" below an hour, "01:00:05" from one on.
  static QString formatTime(qint64 seconds);
  static QString cacheKey(const QString& fileId, qint64 timestamp);
  // The image addresses every view has fetched: recording id "-" seconds to
  // address. Filled only by successful fetches; never emptied.
  static const QHash<QString, QString>& thumbnailCache();

  bool isLoading() const { return loading_; }
  const std::optional<QString>& imageUrl() const { return imageUrl_; }
  qint64 timestamp() const { return timestamp_; }
  bool showsUnavailable() const { return !loading_ && !imageUrl_; }
  ErrorHandlingNetworkImage* image() const { return image_; }
  QString timeLabelText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // What a tap and a long press do.
  void tap();
  void showFullscreen();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static QCoro::Task<> fetch(QPointer<ScreenshotWidget> self, FileSystemService files, QString fileId,
                             qint64 timestamp);
  void setAddress(std::optional<QString> url);
  QRect frameRect() const;
  QRect pictureRect() const;

  qint64 timestamp_;
  QString fileId_;
  std::function<void(qint64)> onTap_;
  FileSystemService files_;
  bool started_ = false;
  bool loading_ = true;
  bool pressed_ = false;
  std::optional<QString> imageUrl_;
  ErrorHandlingNetworkImage* image_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  ClockTimer longPress_;
};

}  // namespace app
