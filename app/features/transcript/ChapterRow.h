#pragma once

#include "features/transcript/Chapter.h"
#include "utils/Clock.h"

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;

namespace app {

class TimestampButton;

// One chapter on the Summary page: the title and the start time (a click
// seeks), the notes unfolded under it. A click on the title line folds or
// unfolds; a long press copies the chapter, or the notes alone when it began
// on them. UI thread only.
class ChapterRow : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    Chapter chapter;
    QString title;  // with speaker names put in
    QString notes;  // likewise
    bool expanded = false;
    bool highlighted = false;
    std::function<void()> onToggle;
    std::function<void(qint64 ms)> onSeek;
    std::function<void()> onCopyChapter;
    std::function<void()> onCopyNotes;
  };

  static constexpr int kLongPressMs = 500;

  explicit ChapterRow(Inputs inputs, QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }
  // New inputs for the same row: texts, fold and highlight change in place,
  // so a press under way (a long press while the video plays) goes on.
  void setInputs(Inputs inputs);
  void setHighlighted(bool highlighted);
  QLabel* title() const { return title_; }
  QLabel* notes() const { return notes_; }
  TimestampButton* timestamp() const { return timestamp_; }
  QWidget* headerLine() const { return header_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  Inputs inputs_;
  QWidget* header_;
  QLabel* title_;
  TimestampButton* timestamp_;
  QLabel* notes_;
  ClockTimer longPress_;
  bool longPressed_ = false;
  std::pair<int, quint64> lastSeen_{0, 0};  // event type and time of the last press or release
};

}  // namespace app
