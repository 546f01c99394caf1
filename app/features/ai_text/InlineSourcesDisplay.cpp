/*
 * Draws a "Used N files" toggle and builds, on request, a separate list of chips that opens and
 * closes with it. Toggling starts the animation, whose ticks make each list still alive recompute
 * its height from the current value. The lists belong to the caller, so the two sides hold only
 * weak pointers to each other and may be destroyed in either order.
 */
#include "features/ai_text/InlineSourcesDisplay.h"

#include "features/ai_text/ChipFlow.h"
#include "features/ai_text/FileChip.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

constexpr int kLabelPixels = 12;
constexpr int kIconSize = 12;

QFont labelFont() {
  QFont font = ThemeController::current().text.bodySmall.font();
  font.setPixelSize(kLabelPixels);
  return font;
}

// The expanded list's box: as tall as its chips times the animation's value.
class RevealBox : public QWidget {
 public:
  RevealBox(ChipFlow* flow, std::function<qreal()> fraction) : flow_(flow), fraction_(std::move(fraction)) {
    setObjectName(QStringLiteral("expandedSources"));
    flow_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    follow();
  }
  // Takes the height from the width and the animation value. With chips 54 high the full height is
  // 8 + 54 = 62, and halfway through the box is 31 high. The bounds keep a value outside 0 to 1
  // from giving a negative or too large height.
  void follow() {
    const int full = InlineSourcesDisplay::kTopGap + flow_->heightForWidth(qMax(1, width()));
    setFixedHeight(int(std::round(full * qBound<qreal>(0, fraction_(), 1))));
  }
  ChipFlow* flow() const { return flow_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The flow keeps its full height while the box is lower, so the chips are uncovered and not
    // squeezed. A new width can wrap the rows differently, hence the second step; it settles
    // because the height depends on the width and not on the old height.
    flow_->setGeometry(0, InlineSourcesDisplay::kTopGap, width(), flow_->heightForWidth(width()));
    follow();
  }

 private:
  ChipFlow* flow_;
  std::function<qreal()> fraction_;
};

}  // namespace

InlineSourcesDisplay::InlineSourcesDisplay(QStringList fileIds, QHash<QString, File> fileCache,
                                           std::function<void(bool)> onExpansion, OpenRecording openRecording,
                                           QWidget* parent)
    : QWidget(parent),
      fileIds_(std::move(fileIds)),
      fileCache_(std::move(fileCache)),
      onExpansion_(std::move(onExpansion)),
      openRecording_(std::move(openRecording)) {
  setObjectName(QStringLiteral("sourcesToggle"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setVisible(!fileIds_.isEmpty());
  expand_.setOnTick([this] { onTick(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

InlineSourcesDisplay::~InlineSourcesDisplay() = default;

QString InlineSourcesDisplay::label(int count) {
  return count == 1 ? QStringLiteral("Used 1 file") : QStringLiteral("Used %1 files").arg(count);
}

// The chips are a snapshot: ids must be marked unavailable before this is called, as later changes
// do not reach a list already built.
QWidget* InlineSourcesDisplay::buildExpandedContent() {
  if (fileIds_.isEmpty()) return nullptr;
  auto* flow = new ChipFlow(kChipGap);
  for (const QString& id : fileIds_) {
    const auto cached = fileCache_.constFind(id);
    // An id without a cached record still gets a chip, which passes an empty optional when tapped.
    std::optional<File> file = cached == fileCache_.constEnd() ? std::nullopt : std::optional<File>(*cached);
    auto* chip = new FileChip(file, [this, id, file] {
      if (openRecording_) openRecording_(id, file);
    });
    if (unavailable_.contains(id)) chip->setUnavailable();
    flow->addChip(chip);
  }
  // The list can outlive this display. It then reads 0 and folds shut at its next resize.
  QPointer<InlineSourcesDisplay> self(this);
  auto* box = new RevealBox(flow, [self] { return self ? self->expandValue() : 0.0; });
  contents_.append(box);
  return box;
}

void InlineSourcesDisplay::toggle() {
  expanded_ = !expanded_;
  if (expanded_) expand_.forward();
  else expand_.reverse();
  update();
  // Told last, so a callback that asks isExpanded() gets the new state.
  if (onExpansion_) onExpansion_(expanded_);
}

void InlineSourcesDisplay::onTick() {
  // Pointers to deleted lists have become null and must go before the loop, which dereferences
  // each one. The cast holds because only buildExpandedContent() appends here, and what it appends
  // is a RevealBox.
  contents_.removeAll(nullptr);
  for (const QPointer<QWidget>& content : contents_) static_cast<RevealBox*>(content.data())->follow();
}

QSize InlineSourcesDisplay::sizeHint() const {
  if (fileIds_.isEmpty()) return {0, 0};
  const QFontMetrics metrics(labelFont());
  // A label 60 pixels wide gives 60 + 4 + 12 + 2 = 78; paintEvent puts the chevron after the same
  // gap of 4.
  return {metrics.horizontalAdvance(labelText()) + 4 + kIconSize + 2, qMax(metrics.height(), kIconSize) + 4};
}

void InlineSourcesDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = ThemeController::current().colors.text;
  color.setAlphaF(0.5f);
  painter.setFont(labelFont());
  painter.setPen(color);
  const QFontMetrics metrics(labelFont());
  const int textWidth = metrics.horizontalAdvance(labelText());
  painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, labelText());
  paintGlyph(painter, expanded_ ? Glyph::chevronUp : Glyph::chevronDown,
             QRectF(textWidth + 4, (height() - kIconSize) / 2.0, kIconSize, kIconSize), kIconSize, color);
}

void InlineSourcesDisplay::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the label leaves the state as it is, so a press can be taken back by
  // dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

}  // namespace app
