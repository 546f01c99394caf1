/*
 * Shows a 16:9 thumbnail for one moment of a file, with its time in the corner. The first show
 * looks for the picture's address in a cache shared by all these widgets, else asks the service in
 * a coroutine; both ways end in setAddress, which makes the image child. Painting, child layout
 * and hit tests all start from frameRect, so they stay in step. A short press calls the tap
 * callback and a long one opens the full screen view, with one timer deciding between them.
 */
#include "features/ai_text/ScreenshotWidget.h"

#include "features/ai_text/ScreenshotFullscreenView.h"
#include "services/ApiException.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace app {
namespace {

constexpr int kSpinner = 24;
constexpr int kLabelPad = 4;
constexpr int kLabelMargin = 8;

Logger& logger() {
  static Logger log(QStringLiteral("ScreenshotWidget"));
  return log;
}

// Addresses by cacheKey, kept until the program ends and read and written without a lock, so for
// one thread only. Failures are not stored.
QHash<QString, QString>& cache() {
  static QHash<QString, QString> addresses;
  return addresses;
}

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

ScreenshotWidget::ScreenshotWidget(qint64 timestamp, QString fileId, std::function<void(qint64)> onTap,
                                   FileSystemService files, QWidget* parent)
    : QWidget(parent), timestamp_(timestamp), fileId_(std::move(fileId)), onTap_(std::move(onTap)), files_(files) {
  setObjectName(QStringLiteral("screenshot"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and the height would not follow the
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
  spinner_ = new ProgressRing(kSpinner, 2.5, this);
  timeLabel_ = new QLabel(formatTime(timestamp_), this);
  timeLabel_->setObjectName(QStringLiteral("screenshotTime"));
  timeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  timeLabel_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,0.6); border-radius: 4px;"
                                           " padding: 2px %1px; font-size: 11px; }").arg(kLabelPad));
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

ScreenshotWidget::~ScreenshotWidget() = default;

// Hours appear only when there are some: 65 gives 01:05, 3725 gives 01:02:05.
QString ScreenshotWidget::formatTime(qint64 seconds) {
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds % 3600) / 60;
  const qint64 rest = seconds % 60;
  if (hours > 0) return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
  return twoDigits(minutes) + u':' + twoDigits(rest);
}

QString ScreenshotWidget::cacheKey(const QString& fileId, qint64 timestamp) {
  return fileId + u'-' + QString::number(timestamp);
}

const QHash<QString, QString>& ScreenshotWidget::thumbnailCache() { return cache(); }

void ScreenshotWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding and showing again must not start a second request or make a second image. A failed
  // fetch is therefore not tried again by the same widget.
  if (started_) return;
  started_ = true;
  const auto cached = cache().constFind(cacheKey(fileId_, timestamp_));
  if (cached != cache().constEnd()) {
    setAddress(*cached);
    return;
  }
  fetch(QPointer<ScreenshotWidget>(this), files_, fileId_, timestamp_);
}

// Works on its own copies, since the widget can be destroyed while the request is awaited; self
// then turns null and must be tested after the wait.
QCoro::Task<> ScreenshotWidget::fetch(QPointer<ScreenshotWidget> self, FileSystemService files, QString fileId,
                                      qint64 timestamp) {
  try {
    auto getThumbnailByTimestampCall = files.getThumbnailByTimestamp(fileId, timestamp);
    const QString url = co_await getThumbnailByTimestampCall;
    // A view that went meanwhile stores nothing, not even in the cache.
    if (!self) co_return;
    self->setAddress(url);
    cache().insert(cacheKey(fileId, timestamp), url);
  } catch (const ApiException& e) {
    logger().severe(QStringLiteral("❌ Error fetching thumbnail"), e.message());
    // No address with loading_ off ends the ring. The cache stays untouched, so another widget for
    // the same moment asks anew.
    if (self) self->setAddress(std::nullopt);
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error fetching thumbnail"), QString::fromUtf8(e.what()));
    if (self) self->setAddress(std::nullopt);
  }
}

void ScreenshotWidget::setAddress(std::optional<QString> url) {
  loading_ = false;
  imageUrl_ = std::move(url);
  if (imageUrl_) {
    image_ = new ErrorHandlingNetworkImage(*imageUrl_, this);
    image_->setObjectName(QStringLiteral("screenshotImage"));
    image_->setFit(ErrorHandlingNetworkImage::Fit::cover);
    image_->setShowDefaultPlaceholder(false);
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(image_, &ErrorHandlingNetworkImage::stateChanged, this, [this] {
      spinner_->setVisible(image_->state() == ErrorHandlingNetworkImage::State::loading);
      update();
    });
    // A child made after its parent was shown stays hidden until told otherwise.
    image_->show();
  }
  spinner_->setVisible(image_ && image_->state() == ErrorHandlingNetworkImage::State::loading);
  // No resize is due, yet the new image needs its place and mask. Null works because the handler
  // does not read its event.
  resizeEvent(nullptr);
  update();
}

// Centred across and at most kMaxWidth wide. A width of 320 within that limit gives a frame 180
// high; heightForWidth must use the same sum, plus the space above and below.
QRect ScreenshotWidget::frameRect() const {
  const int width = qMin(this->width(), kMaxWidth);
  return {(this->width() - width) / 2, kVerticalSpace, width, width * 9 / 16};
}

// One pixel in on each side, so that the image child does not cover the painted border.
QRect ScreenshotWidget::pictureRect() const { return frameRect().adjusted(1, 1, -1, -1); }

int ScreenshotWidget::heightForWidth(int width) const {
  return qMin(width, kMaxWidth) * 9 / 16 + 2 * kVerticalSpace;
}

QSize ScreenshotWidget::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

void ScreenshotWidget::resizeEvent(QResizeEvent*) {
  const QRect picture = pictureRect();
  if (image_) {
    image_->setGeometry(picture);
    QPainterPath path;
    // The rounded shape is made kRadius taller than the picture and then cut to it, which drops
    // its lower corners: only the upper two of the image are rounded.
    path.addRoundedRect(QRectF(0, 0, picture.width(), picture.height() + kRadius), kRadius, kRadius);
    image_->setMask(QRegion(path.toFillPolygon().toPolygon()) & QRegion(0, 0, picture.width(), picture.height()));
  }
  spinner_->setGeometry(QRect(picture.center() - QPoint(kSpinner / 2, kSpinner / 2), QSize(kSpinner, kSpinner)));
  // Two waits share the ring: first for the address (loading_), then for the picture itself.
  spinner_->setVisible(loading_ || (image_ && image_->state() == ErrorHandlingNetworkImage::State::loading));
  spinner_->raise();
  timeLabel_->adjustSize();
  timeLabel_->move(picture.right() - kLabelMargin - timeLabel_->width(),
                   picture.bottom() - kLabelMargin - timeLabel_->height());
  timeLabel_->raise();
}

QString ScreenshotWidget::timeLabelText() const { return timeLabel_->text(); }

void ScreenshotWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  // Half a pixel in, the one-pixel border falls on whole pixels and stays inside the frame.
  const QRectF frame = QRectF(frameRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor background = dark ? theme.colors.windowBackground.darker(140) : theme.colors.imagePlaceholderFill;
  QPainterPath top;
  top.addRoundedRect(frame, kRadius, kRadius);
  painter.fillPath(top, pressed_ ? background.darker(110) : background);

  if (showsUnavailable()) {
    QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    text.setAlphaF(0.7f);
    painter.setPen(text);
    painter.setFont(theme.text.bodyMedium.font());
    painter.drawText(frame, Qt::AlignCenter, QStringLiteral("Screenshot unavailable"));
  } else if (image_ && image_->state() == ErrorHandlingNetworkImage::State::failed) {
    paintGlyph(painter, Glyph::errorOutline, frame, 28, theme.colors.imagePlaceholderGlyph);
  }

  QColor border = dark ? QColor(Qt::white) : QColor(Qt::black);
  border.setAlphaF(0.1f);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame, kRadius, kRadius);
}

void ScreenshotWidget::tap() {
  if (onTap_) onTap_(timestamp_);
  ToastOptions options;
  options.icon = Glyph::play;
  showToast(this, QStringLiteral("Playing from ") + formatTime(timestamp_), options);
}

// Without an address, still awaited or failed, the empty string makes the view say that there is
// no image.
void ScreenshotWidget::showFullscreen() {
  ScreenshotFullscreenView::open(this, imageUrl_.value_or(QString()));
  update();
}

void ScreenshotWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !frameRect().contains(event->position().toPoint())) return;
  pressed_ = true;
  update();
  // Firing clears pressed_, so the release that follows a long press does not count as a tap too.
  longPress_ = Clock::current().singleShot(std::chrono::milliseconds(kLongPressMs), [this] {
    pressed_ = false;
    update();
    showFullscreen();
  });
}

void ScreenshotWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Read before the cancel, which stops the timer. A release outside the frame, or of another
  // button, drops the press without a tap.
  const bool wasPress = pressed_ && longPress_.isActive();
  longPress_.cancel();
  pressed_ = false;
  update();
  if (wasPress && event->button() == Qt::LeftButton && frameRect().contains(event->position().toPoint())) tap();
}

}  // namespace app
