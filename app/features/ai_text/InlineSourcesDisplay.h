#pragma once

#include "services/models/File.h"
#include "widgets/AnimationController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {


// Under an answer: "Used N files" as a toggle; expanded, the recordings it
// used as chips that open the recording. The expanded list is built by the
// owner into an area of its own (buildExpandedContent) and grows open and
// shrinks shut with the display's 200 ms animation. Holds only its expansion
// state. UI thread only.
class InlineSourcesDisplay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kExpandMs = 200;
  static constexpr int kChipGap = 6;
  static constexpr int kTopGap = 8;

  // Opens a recording (its cached record when there is one).
  using OpenRecording = std::function<void(const QString& fileId, const std::optional<File>& file)>;

  InlineSourcesDisplay(QStringList fileIds, QHash<QString, File> fileCache, std::function<void(bool)> onExpansion,
                       OpenRecording openRecording, QWidget* parent = nullptr);
  ~InlineSourcesDisplay() override;

  // "Used 1 file", "Used 2 files".
  static QString label(int count);

  // Null when there are no ids; otherwise a new widget the caller places and
  // owns, whose height follows the expand animation.
  QWidget* buildExpandedContent();
  // Ids whose recording could not be fetched: their chips say so.
  void setUnavailable(QSet<QString> ids) { unavailable_ = std::move(ids); }

  void toggle();
  bool isExpanded() const { return expanded_; }
  qreal expandValue() const { return expand_.value(); }
  QString labelText() const { return label(int(fileIds_.size())); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void onTick();

  QStringList fileIds_;
  QHash<QString, File> fileCache_;
  QSet<QString> unavailable_;
  std::function<void(bool)> onExpansion_;
  OpenRecording openRecording_;
  bool expanded_ = false;
  AnimationController expand_{kExpandMs};
  QList<QPointer<QWidget>> contents_;
};

}  // namespace app
