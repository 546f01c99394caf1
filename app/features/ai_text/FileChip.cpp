/*
 * A clickable chip that paints its own name and placeholder, and leaves the picture to a child
 * widget that exists only when the file has a thumbnail address. The shown name is worked out once
 * at construction and changes afterwards only when a chip without a file is marked unavailable.
 * Size and painting share the same font and offsets, so the name fits the hinted width.
 */
#include "features/ai_text/FileChip.h"

#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

constexpr int kRadius = 4;
constexpr int kGap = 6;
constexpr int kNamePixels = 12;

QFont nameFont() {
  QFont font = ThemeController::current().text.bodySmall.font();
  font.setPixelSize(kNamePixels);
  return font;
}

}  // namespace

// The name is computed from the member and not from the argument, which has been moved from by
// then; this relies on file_ being declared before name_.
FileChip::FileChip(std::optional<File> file, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), file_(std::move(file)), name_(displayName(file_)) {
  setObjectName(QStringLiteral("sourceChip"));
  setCursor(Qt::PointingHandCursor);
  setToolTip(file_ ? file_->name : QString());
  if (file_ && file_->thumbUrl && !file_->thumbUrl->isEmpty()) {
    thumbnail_ = new ErrorHandlingNetworkImage(*file_->thumbUrl, this);
    thumbnail_->setBoxSize(kThumbWidth, kThumbHeight);
    thumbnail_->setFit(ErrorHandlingNetworkImage::Fit::cover);
    // Transparent while loading and on error: the chip paints its own placeholder beneath.
    thumbnail_->setShowDefaultPlaceholder(false);
    thumbnail_->setGeometry(0, 0, kThumbWidth, kThumbHeight);
    // Without this the picture would take the clicks meant for the button beneath it.
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, kThumbWidth, kThumbHeight), kRadius, kRadius);
    // A child paints itself, so the rounded clip in paintEvent does not reach it; the mask rounds
    // its corners instead.
    thumbnail_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
  }
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

QString FileChip::displayName(const std::optional<File>& file) {
  if (!file || file->name.isEmpty()) return QStringLiteral("Loading...");
  // A name of 20 characters stays whole; one of 21 becomes 17 plus three dots, again 20.
  if (file->name.size() > kMaxNameLength) return file->name.left(17) + QStringLiteral("...");
  return file->name;
}

void FileChip::setUnavailable() {
  // A chip that knows its recording keeps its name.
  if (file_) return;
  name_ = unavailableText();
  // The new text has another width, so the layout has to ask for the size hint again.
  updateGeometry();
  update();
}

bool FileChip::isAudioOnly(const std::optional<File>& file) {
  // Missing or empty stream data counts as not audio only, which gives the video icon.
  return file && file->streams && file->streams->size() == 1 && file->streams->first() == AVMediaType::audio;
}

QSize FileChip::sizeHint() const {
  const QFontMetrics metrics(nameFont());
  // A name 50 pixels wide gives 32 + 6 + 50 + 2 = 90.
  return {kThumbWidth + kGap + metrics.horizontalAdvance(name_) + 2, qMax(kThumbHeight, metrics.height())};
}

void FileChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = ThemeController::current();
  const QRectF thumb(0, 0, kThumbWidth, kThumbHeight);
  QPainterPath clip;
  clip.addRoundedRect(thumb, kRadius, kRadius);
  if (!thumbnail_ || thumbnail_->showsPlaceholder()) {
    // The theme's surface with its own ink: white with a dark icon in the light theme, dark with a light one in the dark.
    painter.fillPath(clip, theme.colors.surface);
    paintGlyph(painter, isAudioOnly(file_) ? Glyph::audio : Glyph::video, thumb, 14, Theme::faded(theme.colors.onSurface, 0.6));
  }
  painter.setFont(nameFont());
  painter.setPen(theme.colors.text);
  painter.drawText(QRectF(kThumbWidth + kGap, 0, width() - kThumbWidth - kGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, name_);
}

}  // namespace app
