/*
 * Draws a pill-shaped button that sums up the chosen files, and opens the popover listing them
 * when clicked. setValues() replaces the ids, cache, search flag and unavailable set together, and
 * refresh() then brings visibility, spinner, tooltip and size into line with them. chipLabel() and
 * showsSpinner() work only from the values passed in and test the same conditions, so the spinner
 * is wanted just when the label says that files are being searched or loaded. A change to one of
 * the two has to be made in the other.
 */
#include "features/ask_ai/widgets/SelectedFilesChip.h"

#include "features/ai_text/FileChip.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace app {
namespace {

constexpr int kHeight = 28;
constexpr int kPadX = 10;
constexpr int kGap = 6;
constexpr int kIcon = 14;
constexpr int kTextPixels = 12;
constexpr qreal kStroke = 1.5;
constexpr qreal kFillOpacity = 0.12;
constexpr int kNameCut = 12;
constexpr int kNameLimit = 15;

// Both sizeHint() and paintEvent() take the font from here, so the text is measured as it is
// drawn.
QFont labelFont() {
  QFont font = ThemeController::current().text.bodySmall.font();
  font.setPixelSize(kTextPixels);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

SelectedFilesChip::SelectedFilesChip(std::function<void(const QString&)> onRemove, QWidget* parent)
    : QAbstractButton(parent), onRemove_(std::move(onRemove)) {
  setObjectName(QStringLiteral("selectedFilesChip"));
  setCursor(Qt::PointingHandCursor);
  spinner_ = new ProgressRing(kIcon, kStroke, this);
  spinner_->hide();
  connect(this, &QAbstractButton::clicked, this, [this] { openPopover(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(); });
  refresh();
}

void SelectedFilesChip::setValues(QStringList ids, QHash<QString, File> cache, bool autoSearching,
                                  QSet<QString> unavailable) {
  ids_ = std::move(ids);
  cache_ = std::move(cache);
  unavailable_ = std::move(unavailable);
  autoSearching_ = autoSearching;
  refresh();
}

QString SelectedFilesChip::chipLabel(const QStringList& ids, const QHash<QString, File>& cache, bool autoSearching,
                                     const QSet<QString>& unavailable) {
  // Searching shows only while nothing is chosen; as soon as there are ids, they decide the label.
  if (autoSearching && ids.isEmpty()) return QStringLiteral("Searching");
  if (ids.isEmpty()) return {};
  // One id still pending holds the whole label at the loading text, even when the first file's
  // name is known.
  for (const QString& id : ids) {
    if (!cache.contains(id) && !unavailable.contains(id)) return QStringLiteral("Loading...");
  }
  // Every id is known or failed from here on.
  QString name = cache.contains(ids.first()) ? cache.value(ids.first()).name : FileChip::unavailableText();
  // A name of 15 characters stays whole; one of 16 becomes 12 plus three dots, again 15.
  if (name.size() > kNameLimit) name = name.left(kNameCut) + QStringLiteral("...");
  if (ids.size() == 1) return name;
  // The count leaves out the named file: three ids starting with "Standup.m4a" give "Standup.m4a
  // +2".
  return name + QStringLiteral(" +%1").arg(ids.size() - 1);
}

bool SelectedFilesChip::showsSpinner(const QStringList& ids, const QHash<QString, File>& cache, bool autoSearching,
                                     const QSet<QString>& unavailable) {
  if (autoSearching && ids.isEmpty()) return true;
  for (const QString& id : ids) {
    if (!cache.contains(id) && !unavailable.contains(id)) return true;
  }
  return false;
}

void SelectedFilesChip::refresh() {
  setVisible(isShown(ids_, autoSearching_));
  const bool spinning = showsSpinner(ids_, cache_, autoSearching_, unavailable_);
  spinner_->setColor(ThemeController::current().colors.primary);
  // At a height of 28 this is x = 10, y = 7, the place where paintEvent() draws the file sign when
  // no spinner shows.
  spinner_->move(kPadX, (kHeight - kIcon) / 2);
  spinner_->setVisible(spinning && isShown(ids_, autoSearching_));
  setToolTip(label());
  // The width hint follows the label, so the layout has to be told to ask for it again.
  updateGeometry();
  update();
}

QSize SelectedFilesChip::sizeHint() const {
  // Rounded up: a label that fits by its whole-pixel width may not by its exact one.
  const QFontMetricsF metrics(labelFont());
  // One more pixel is added after rounding: an advance of 70.2 gives 72, and a chip of 10 + 14 + 6
  // + 72 + 10 = 112, as long as the label is within its limit.
  const int text = std::min(kMaxLabelWidth, int(std::ceil(metrics.horizontalAdvance(label()))) + 1);
  return QSize(kPadX + kIcon + kGap + text + kPadX, kHeight);
}

void SelectedFilesChip::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.fillPath(pill, Theme::faded(theme.colors.primary, kFillOpacity));
  // The spinner and the sign share one place, so only one is drawn. The first id alone picks the
  // sign; when it is not in the cache, value() yields a default File.
  if (!spinner_->isVisible()) {
    const bool audio = !ids_.isEmpty() && FileChip::isAudioOnly(cache_.value(ids_.first()));
    paintGlyph(p, audio ? Glyph::audio : Glyph::video, QRectF(kPadX, (height() - kIcon) / 2.0, kIcon, kIcon), kIcon,
               theme.colors.primary);
  }
  const QFont font = labelFont();
  const QFontMetrics metrics(font);
  p.setFont(font);
  p.setPen(theme.colors.primary);
  const int left = kPadX + kIcon + kGap;
  const int width = std::min(kMaxLabelWidth, this->width() - left - kPadX);
  // Too long for the chip: the name gives way, the count of the others stays.
  QString text = label();
  // The last " +" is the count, since a name may hold one of its own. A single id has no count, so
  // its name is not searched at all; the loading text has none either and is cut as a whole.
  const qsizetype plus = ids_.size() > 1 ? text.lastIndexOf(QLatin1String(" +")) : -1;
  if (plus > 0 && metrics.horizontalAdvance(text) > width) {
    const QString others = text.mid(plus);
    // With 90 pixels of room and a count 16 wide, the name is cut to 74 and the count put back
    // after it.
    text = metrics.elidedText(text.left(plus), Qt::ElideRight, width - metrics.horizontalAdvance(others)) + others;
  } else if (metrics.horizontalAdvance(text) > width) {
    text = metrics.elidedText(text, Qt::ElideRight, width);
  }
  p.drawText(QRect(left, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

FilesPopoverOverlay* SelectedFilesChip::openPopover() {
  // A popover that is already there is returned as it is, so further clicks do not stack a second
  // one.
  if (popover_) return popover_;
  // The host is the top-level window, not the chip's parent, so that the popover covers all of it.
  QWidget* host = window();
  if (!host) return nullptr;
  popover_ = new FilesPopoverOverlay(ids_, cache_, onRemove_, host, unavailable_);
  return popover_;
}

}  // namespace app
