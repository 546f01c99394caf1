/*
 * Draws a round avatar from a picture, a glyph or the initials of a name, in that order of
 * preference. setPicture() sorts its text into none, inline data or a network address; inline data
 * is decoded at once, while an address is fetched by a coroutine that fills image_ later. Both
 * ways share decode(), and generation_ ties a fetch to the setPicture() call that started it.
 * Colours are looked up at paint time, so a theme change needs only a repaint.
 */
#include "widgets/UserAvatar.h"

#include "utils/Logger.h"
#include "utils/ResilientCacheManager.h"
#include "widgets/ThemeController.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

namespace app {
namespace {

using Metrics = Theme::Avatar;

const Logger& log() {
  static const Logger logger(QStringLiteral("UserAvatar"));
  return logger;
}

// The format from the picture's first bytes, so that decoding it asks no
// image plugin to probe it; empty for a kind not named here.
const char* formatOf(const QByteArray& head) {
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (head.startsWith("\xff\xd8\xff")) return "jpeg";
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return "gif";
  // In a RIFF file four size bytes follow the tag, so the kind stands in bytes 8 to 11. This is
  // why decode() passes on the first 12 bytes.
  if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "webp";
  return nullptr;
}

// A profile picture larger than this is not one.
constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

bool decode(QImage& image, QByteArray data) {
  QBuffer buffer(&data);
  const char* format = formatOf(data.left(12));
  QImageReader reader(&buffer, format);
  // Even with the format named, Qt asks every plugin first unless told not to.
  reader.setAutoDetectImageFormat(format == nullptr);
  return reader.read(&image);
}

}  // namespace

UserAvatar::UserAvatar(const QString& picture, const QString& name, qreal radius, QWidget* parent)
    : QWidget(parent), name_(name), radius_(radius) {
  setObjectName(QStringLiteral("userAvatar"));
  setFixedSize(sizeHint());
  connect(&ThemeController::instance(), &ThemeController::changed, this,
          qOverload<>(&QWidget::update));
  setPicture(picture);
}

UserAvatar::Source UserAvatar::sourceOf(const QString& picture) {
  if (picture.isEmpty()) return Source::none;
  if (picture.startsWith(QLatin1String("data:image"))) return Source::inlineData;
  return Source::network;
}

void UserAvatar::setPicture(const QString& picture) {
  picture_ = picture;
  image_ = QImage();
  // Outdates any fetch still under way, so a slow old download cannot replace a newer picture,
  // even when the same address is set twice.
  ++generation_;
  pictureSource_ = sourceOf(picture);
  if (pictureSource_ == Source::inlineData) {
    // Takes what follows the last comma: "data:image/png;base64,AAAA" gives "AAAA". Without a
    // comma the whole text is used, and its colon makes the strict decoding below fail.
    const QByteArray encoded = picture.mid(picture.lastIndexOf(u',') + 1).toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      log().warning(QStringLiteral("Error decoding base64 image: FormatException: Invalid base64 data"));
      // Bad base64 counts as having no picture, whereas bytes that decode but hold no readable
      // image leave the source as inline data with a null image.
      pictureSource_ = Source::none;
    } else if (!decode(image_, *decoded)) {
      log().warning(QStringLiteral("Error loading avatar image: the data is not a picture"));
    }
  } else if (pictureSource_ == Source::network) {
    loadNetwork(picture);
  }
  update();
}

QCoro::Task<> UserAvatar::loadNetwork(QString url) {
  // The widget may be destroyed during the await, so the QPointer notices that and the generation
  // is copied beforehand.
  QPointer<UserAvatar> self(this);
  const quint64 generation = generation_;
  const QUrl address(url);
  auto fetching = ResilientCacheManager::instance().getSingleFile(address);
  const ResilientCacheManager::FileResult result = co_await fetching;
  // The pointer has to be tested first, since generation_ is a member of the widget.
  if (!self || generation != generation_) co_return;
  QImage picture;
  if (!result.ok()) {
    log().warning(QStringLiteral("Error loading avatar image: ") + result.error);
    co_return;
  }
  QFile file(result.filePath);
  // The conditions run left to right, so the size is checked before anything is read into memory.
  // A file of exactly 16,777,216 bytes is still accepted.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes || !decode(picture, file.read(kMaxPictureBytes))) {
    log().warning(QStringLiteral("Error loading avatar image: the file is not a picture"));
    co_return;
  }
  image_ = picture;
  update();
  // Sent only for a fetched picture that was decoded; inline pictures and failures do not emit it.
  emit imageLoaded();
}

void UserAvatar::setName(const QString& name) {
  name_ = name;
  update();
}

void UserAvatar::setRadius(qreal radius) {
  radius_ = radius;
  setFixedSize(sizeHint());
  update();
}

void UserAvatar::setBackgroundColor(const QColor& color) {
  background_ = color;
  update();
}

void UserAvatar::setForegroundColor(const QColor& color) {
  foreground_ = color;
  update();
}

void UserAvatar::setIcon(std::optional<Glyph> icon) {
  icon_ = icon;
  update();
}

QString UserAvatar::initials(const QString& name) {
  const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
  // A name that is empty or only spaces gives "?". Otherwise the first and last words count: "red
  // green blue" becomes "RB" and "red" becomes "R".
  if (words.isEmpty()) return QStringLiteral("?");
  QString out = words.first().left(1);
  if (words.size() >= 2) out += words.last().left(1);
  return out.toUpper();
}

QString UserAvatar::shownText() const {
  if (hasPicture() || icon_) return {};
  return initials(name_);
}

QColor UserAvatar::backgroundColor() const {
  // An invalid colour means none was set, and the current theme's is used.
  return background_.isValid() ? background_ : ThemeController::current().colors.avatarBackground;
}

QColor UserAvatar::foregroundColor() const {
  return foreground_.isValid() ? foreground_ : ThemeController::current().colors.avatarForeground;
}

QSize UserAvatar::sizeHint() const {
  // Rounds up so the circle is not cut off: a radius of 12.3 gives a 25 pixel square for a circle
  // 24.6 wide.
  const int d = qCeil(2 * radius_);
  return QSize(d, d);
}

void UserAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF circle(0, 0, 2 * radius_, 2 * radius_);
  p.setPen(Qt::NoPen);
  p.setBrush(backgroundColor());
  p.drawEllipse(circle);
  if (hasPicture()) {
    // Until the image is there, or if loading failed, the plain background disc stays without
    // glyph or initials.
    if (image_.isNull()) return;
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setClipPath(clip);
    QSizeF drawn = image_.size();
    // Scales until the circle's square is covered: a 200 by 100 picture in a 40 wide circle
    // becomes 80 by 40, and centring it leaves 20 clipped on either side.
    drawn.scale(circle.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(circle.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image_);
    return;
  }
  if (icon_) {
    paintGlyph(p, *icon_, circle, qRound(Metrics::glyphFactor * radius_),
               Theme::faded(foregroundColor(), Metrics::glyphOpacity));
    return;
  }
  // The lower bound keeps the font size above zero when a tiny radius would round to 0.
  QFont font = Theme::font(qMax(1, qRound(Metrics::initialsFactor * radius_)), QFont::DemiBold);
  p.setFont(font);
  p.setPen(foregroundColor());
  p.drawText(circle, Qt::AlignCenter, initials(name_));
}

}  // namespace app
