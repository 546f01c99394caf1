#pragma once

#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "features/transcript/SegmentWords.h"
#include "services/models/CompactSegment.h"
#include "services/models/Word.h"
#include "theme.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;

namespace app {

class ActiveSegmentNotifier;
class FileSystemService;
class SelectedVideoProvider;
class TimestampButton;

// One row of the transcript: the speaker's label (a click renames the
// speaker), the time stamp (a click seeks) and the text. While its segment is
// the active one it follows the position word by word; during a search it
// marks the matches instead. Only the active row listens to the position.
// UI thread only.
class SegmentItem : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    CompactSegment segment;
    QString searchQuery;
    QPointer<VideoController> videoController;
    QPointer<PositionNotifier> positionNotifier;
    qint64 previousSegmentEnd = 0;  // ms; 0 for the first row
    bool isTranslated = false;
    QList<QJsonObject> suggestions;  // the AI's speaker maps
    std::function<void(const QString& speakerId, const QString& name)> onSpeakerNameUpdated;
    std::function<void(qint64 ms)> onSeek;
  };

  static constexpr int kSideMargin = 16;
  static constexpr int kVerticalMargin = 8;
  static constexpr int kTextGap = 8;

  SegmentItem(SelectedVideoProvider& provider, const SegmentWords& words, ActiveSegmentNotifier& active,
              FileSystemService& files, Inputs inputs, QWidget* parent = nullptr);
  ~SegmentItem() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  bool isActive() const;
  bool isListening() const { return listening_; }
  int currentWordIndex() const { return currentWordIndex_; }
  QString label() const;
  QLabel* body() const { return body_; }
  TimestampButton* timestamp() const { return timestamp_; }
  QWidget* speakerLabel() const;
  // The words the row follows (recorded, else simulated).
  const QList<Word>& words() const { return rowWords_; }
  // A position report of the followed source.
  void updateWordIndex(std::chrono::microseconds position);
  // Opens the rename sheet, as a click on the label does.
  void showSpeakerNameDialog();

  // The text with one link per word (seeking to its start) and the current word marked.
  static QString wordsHtml(const QList<Word>& words, int currentIndex, const Theme& theme);
  // The text with the query's matches marked, no links.
  static QString searchHtml(const QString& text, const QString& query, const Theme& theme);
  // A row's height before it has been made.
  static int estimateHeight(const QString& text, int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void refreshBody();
  void followActive();
  void startListening();
  void stopListening();

  SelectedVideoProvider& provider_;
  const SegmentWords& words_;
  ActiveSegmentNotifier& active_;
  FileSystemService& files_;
  Inputs inputs_;
  QList<Word> rowWords_;
  int currentWordIndex_ = -1;
  bool listening_ = false;
  QMetaObject::Connection positionConnection_;
  QLabel* speaker_;
  TimestampButton* timestamp_;
  QLabel* body_;
};

}  // namespace app
