#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;

namespace app {

// A long list inside a scroll area whose row widgets exist only while they
// are in view (plus a margin): every other row is a height, estimated until
// the row has been made once. A row is kept across reloads by its key, so
// its state survives a rebuild of the list. UI thread only.
class LazyRows : public QWidget {
  Q_OBJECT

 public:
  struct Source {
    std::function<int()> count;
    std::function<QString(int index)> key;
    std::function<int(int index, int width)> estimateHeight;
    std::function<QWidget*(int index, QWidget* parent)> make;
    std::function<void(int index, QWidget* row)> update;  // a kept row for its new index
  };

  static constexpr int kOverscan = 400;  // pixels made beyond the viewport

  // Follows `area`'s vertical scrolling; the rows are children of this widget.
  explicit LazyRows(QScrollArea* area, QWidget* parent = nullptr);

  void setSource(Source source);
  // The count or the rows' contents changed: rows whose key is still listed
  // are kept and updated, and keep the height measured at this width; the
  // others are estimated.
  void reload();
  int count() const { return int(heights_.size()); }
  // The row widget at `index` while it exists.
  QWidget* rowAt(int index) const;
  QList<QWidget*> madeRows() const;
  // Where the row sits in this widget.
  int rowTop(int index) const;
  // Makes the rows that are now in view.
  void relayoutRows();

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void measure();
  void rebuildTops();

  QPointer<QScrollArea> area_;
  Source source_;
  std::vector<int> heights_;
  std::vector<int> tops_;  // one more than heights_
  std::vector<QString> keys_;  // of each index, as last measured
  std::vector<bool> measured_;  // the height is the row's own, not an estimate
  QHash<QString, int> known_;  // measured heights carried over a reload
  QHash<QString, QWidget*> rows_;  // by key
  QHash<QWidget*, int> indexOf_;
  int measuredWidth_ = -1;
  bool laying_ = false;
};

}  // namespace app
