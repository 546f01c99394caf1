/*
 * Keeps a long list scrollable while only the rows near the viewport have widgets. setSource and
 * reload size the height list, measure fills it with carried-over or estimated heights, and
 * rebuildTops turns it into running tops and fixes this widget's height. relayoutRows then finds
 * the span in view, deletes rows outside it, makes missing ones and swaps estimates for real
 * heights; scrolling and width changes go straight there. heights_, keys_ and measured_ share one
 * index, and rows_ and indexOf_ have to change together.
 */
#include "features/transcript/LazyRows.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace app {

LazyRows::LazyRows(QScrollArea* area, QWidget* parent) : QWidget(parent), area_(area) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (area) {
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayoutRows(); });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { relayoutRows(); });
  }
}

void LazyRows::setSource(Source source) {
  source_ = std::move(source);
  // Old rows go before the reload, or one whose key also occurs in the new source would be kept
  // and updated as if it belonged there.
  qDeleteAll(rows_);
  rows_.clear();
  indexOf_.clear();
  reload();
}

void LazyRows::reload() {
  const int n = source_.count ? std::max(0, source_.count()) : 0;
  // Heights already measured at this width are kept by key: rows in view do not jump.
  if (measuredWidth_ == std::max(1, width())) {
    for (size_t i = 0; i < heights_.size() && i < keys_.size(); ++i) {
      if (measured_[i]) known_.insert(keys_[i], heights_[i]);
    }
  } else {
    known_.clear();
  }
  heights_.assign(size_t(n), 0);
  // The -1 makes measure() run even at an unchanged width, and tells it to keep known_.
  measuredWidth_ = -1;
  // Rows whose key is gone are dropped; the others learn their new index.
  QHash<QString, QWidget*> kept;
  indexOf_.clear();
  if (!rows_.isEmpty()) {
    for (int i = 0; i < n; ++i) {
      const QString key = source_.key(i);
      if (QWidget* row = rows_.value(key)) {
        kept.insert(key, row);
        indexOf_.insert(row, i);
        if (source_.update) source_.update(i, row);
      }
    }
  }
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
    if (!kept.contains(it.key())) delete it.value();
  }
  rows_ = kept;
  // Called here as well because relayoutRows returns early without a make function, and the total
  // height is still needed then.
  measure();
  relayoutRows();
}

void LazyRows::measure() {
  const int w = std::max(1, width());
  // Cheap exit for the common case: scrolling calls this each time at the same width.
  if (w == measuredWidth_) return;
  // A new width makes every measure stale; a reload at the same width keeps them.
  if (measuredWidth_ != -1) known_.clear();
  measuredWidth_ = w;
  keys_.resize(heights_.size());
  measured_.assign(heights_.size(), false);
  for (size_t i = 0; i < heights_.size(); ++i) {
    keys_[i] = source_.key ? source_.key(int(i)) : QString();
    const auto kept = known_.constFind(keys_[i]);
    if (kept != known_.cend()) {
      heights_[i] = *kept;
      measured_[i] = true;
    } else {
      heights_[i] = source_.estimateHeight ? source_.estimateHeight(int(i), w) : 40;
    }
  }
  // known_ only hands heights from reload to this loop.
  known_.clear();
  rebuildTops();
}

// Running sums: heights 40, 60 and 30 give tops 0, 40, 100 and 130, the last being the total.
void LazyRows::rebuildTops() {
  tops_.assign(heights_.size() + 1, 0);
  for (size_t i = 0; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
  const int total = tops_.back();
  if (minimumHeight() != total || maximumHeight() != total) setFixedHeight(total);
  updateGeometry();
}

QWidget* LazyRows::rowAt(int index) const {
  for (auto it = indexOf_.cbegin(); it != indexOf_.cend(); ++it) {
    if (it.value() == index) return it.key();
  }
  return nullptr;
}

QList<QWidget*> LazyRows::madeRows() const {
  QList<QWidget*> rows = rows_.values();
  std::sort(rows.begin(), rows.end(), [this](QWidget* a, QWidget* b) { return indexOf_.value(a) < indexOf_.value(b); });
  return rows;
}

// An index equal to the count gives the total height; others out of range give 0.
int LazyRows::rowTop(int index) const { return index >= 0 && size_t(index) < tops_.size() ? tops_[size_t(index)] : 0; }

void LazyRows::relayoutRows() {
  // Fixing the height below can change the scroll range, whose signal comes back here; laying_
  // stops that nested pass from changing rows_ mid-loop.
  if (laying_ || !source_.make) return;
  laying_ = true;
  measure();
  const int n = count();
  int viewTop = 0;
  int viewBottom = 600;
  if (area_ && area_->widget()) {
    // This widget's top in the scrolled content, then the viewport's span in it.
    const int offset = mapTo(area_->widget(), QPoint(0, 0)).y();
    viewTop = area_->verticalScrollBar()->value() - offset;
    viewBottom = viewTop + area_->viewport()->height();
  }
  viewTop -= kOverscan;
  viewBottom += kOverscan;
  // The last row starting at or above viewTop: with tops 0, 40, 100, 130 and viewTop 50,
  // upper_bound stops at index 2, so first is 1. A negative viewTop gives -1, clamped to row 0.
  const auto first = int(std::upper_bound(tops_.cbegin(), tops_.cend(), viewTop) - tops_.cbegin()) - 1;
  const int from = std::clamp(first, 0, n);
  int to = from;
  while (to < n && tops_[size_t(to)] < viewBottom) ++to;

  // Rows out of view go; their heights stay.
  for (auto it = rows_.begin(); it != rows_.end();) {
    const int i = indexOf_.value(it.value(), -1);
    if (i < from || i >= to) {
      indexOf_.remove(it.value());
      delete it.value();
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  bool moved = false;
  const int w = width();
  for (int i = from; i < to; ++i) {
    const QString key = source_.key(i);
    QWidget* row = rows_.value(key);
    if (!row) {
      row = source_.make(i, this);
      rows_.insert(key, row);
      indexOf_.insert(row, i);
      row->show();
    }
    const int real = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
    // A row reporting no height keeps its estimate.
    if (real > 0 && real != heights_[size_t(i)]) {
      heights_[size_t(i)] = real;
      moved = true;
    }
    if (real > 0) measured_[size_t(i)] = true;
  }
  // Rows are placed in a second pass because one new height shifts all rows below it: 40 corrected
  // to 64 moves them down by 24.
  if (moved) rebuildTops();
  for (int i = from; i < to; ++i) {
    if (QWidget* row = rows_.value(source_.key(i))) row->setGeometry(0, tops_[size_t(i)], w, heights_[size_t(i)]);
  }
  laying_ = false;
}

QSize LazyRows::sizeHint() const { return {width(), tops_.empty() ? 0 : tops_.back()}; }

void LazyRows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // rebuildTops changes the height itself, so only a new width calls for new measures.
  if (event->size().width() != event->oldSize().width()) relayoutRows();
}

}  // namespace app
