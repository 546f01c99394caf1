/*
 * Loads a picture by URL and paints it, with a placeholder standing in until it is there. Setting
 * a URL resets the view to loading and starts the coroutine load, which fetches a file through the
 * cache, decodes it and ends in loaded or failed. Each state change goes through setState, which
 * places the placeholder, repaints and then emits the signal.
 */
#include "widgets/ErrorHandlingNetworkImage.h"

#include "utils/ResilientCacheManager.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QUrl>

namespace app {

using Metrics = Theme::NetworkImage;

ErrorHandlingNetworkImage::ErrorHandlingNetworkImage(const QString& imageUrl, QWidget* parent)
    : QWidget(parent), fade_(Metrics::fadeInMs) {
  setObjectName(QStringLiteral("networkImage"));
  fade_.setOnTick([this] { update(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this,
          qOverload<>(&QWidget::update));
  setImageUrl(imageUrl);
}

void ErrorHandlingNetworkImage::setImageUrl(const QString& imageUrl) {
  imageUrl_ = imageUrl;
  // The old picture goes at once, so sizeHint falls back to the placeholder while the new one
  // loads.
  image_ = QImage();
  fade_.setValue(0);
  setState(State::loading);
  load();
}

void ErrorHandlingNetworkImage::setBoxSize(std::optional<int> width, std::optional<int> height) {
  boxWidth_ = width;
  boxHeight_ = height;
  updateGeometry();
}

void ErrorHandlingNetworkImage::setFit(Fit fit) {
  fit_ = fit;
  update();
}

void ErrorHandlingNetworkImage::setPlaceholder(QWidget* placeholder) {
  if (placeholder_) placeholder_->deleteLater();
  placeholder_ = placeholder;
  if (placeholder_) placeholder_->setParent(this);
  placePlaceholder();
}

void ErrorHandlingNetworkImage::setShowDefaultPlaceholder(bool show) {
  showDefault_ = show;
  update();
}

void ErrorHandlingNetworkImage::setFadeInDuration(int ms) {
  fade_.setDuration(ms);
}

qreal ErrorHandlingNetworkImage::imageOpacity() const {
  return state_ == State::loaded ? fade_.value() : 0.0;
}

QCoro::Task<> ErrorHandlingNetworkImage::load() {
  QPointer<ErrorHandlingNetworkImage> self(this);
  // Each request gets its own number. If A starts as 1 and B as 2, a late answer to A finds 1
  // against 2 and is dropped. The QPointer covers the other case, the view being destroyed during
  // the wait, and has to be tested first because generation_ is a member.
  const quint64 generation = ++generation_;
  const QUrl url(imageUrl_);
  auto fetching = ResilientCacheManager::instance().getSingleFile(url);
  const ResilientCacheManager::FileResult result = co_await fetching;
  // Gone, or asked for another picture meanwhile.
  if (!self || generation != generation_) co_return;
  QImage picture;
  if (result.ok()) picture.load(result.filePath);
  // A failed fetch and a file that does not decode both leave the picture null and end here.
  if (picture.isNull()) {
    setState(State::failed);
    co_return;
  }
  // Stored before the state changes, so a slot on stateChanged already sees the new picture.
  image_ = picture;
  setState(State::loaded);
  updateGeometry();
  fade_.forward();
}

void ErrorHandlingNetworkImage::setState(State state) {
  state_ = state;
  placePlaceholder();
  update();
  emit stateChanged(state);
}

void ErrorHandlingNetworkImage::placePlaceholder() {
  // The member is a QPointer, so a placeholder deleted elsewhere reads as null here.
  if (!placeholder_) return;
  placeholder_->setVisible(showsPlaceholder());
  const QSize hint = placeholder_->sizeHint().boundedTo(size());
  placeholder_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2),
                                  hint));
}

void ErrorHandlingNetworkImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePlaceholder();
}

QSize ErrorHandlingNetworkImage::sizeHint() const {
  QSize natural;
  if (!image_.isNull()) {
    natural = image_.size();
  } else if (placeholder_) {
    natural = placeholder_->sizeHint();
  } else {
    natural = QSize(Metrics::placeholderGlyph, Metrics::placeholderGlyph);
  }
  // Each side is settled alone, without keeping proportions: a 300 by 200 picture with only the
  // width set to 100 gives 100 by 200.
  return QSize(boxWidth_.value_or(natural.width()), boxHeight_.value_or(natural.height()));
}

void ErrorHandlingNetworkImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const Theme::Colors& c = ThemeController::current().colors;
  if (showsDefaultPlaceholder()) {
    p.fillRect(rect(), c.imagePlaceholderFill);
    paintGlyph(p, Glyph::image, rect(), Metrics::placeholderGlyph, c.imagePlaceholderGlyph);
  }
  if (state_ != State::loaded || image_.isNull()) return;
  QSizeF drawn = image_.size();
  // For a 400 by 200 picture in a 100 by 100 box, cover draws 200 by 100 starting at x = -50 and
  // relies on the clip below, contain draws 100 by 50 starting at y = 25, and fill stretches to
  // the box.
  switch (fit_) {
    case Fit::cover: drawn.scale(size(), Qt::KeepAspectRatioByExpanding); break;
    case Fit::contain: drawn.scale(size(), Qt::KeepAspectRatio); break;
    case Fit::fill: drawn = size(); break;
  }
  const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
  p.setClipRect(rect());
  p.setOpacity(fade_.value());
  p.drawImage(target, image_);
}

}  // namespace app
