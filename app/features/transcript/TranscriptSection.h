#pragma once

#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "features/transcript/ActiveSegmentNotifier.h"
#include "features/transcript/SectionPage.h"
#include "features/transcript/SegmentItem.h"
#include "features/transcript/SegmentWords.h"
#include "features/transcript/TranscriptRules.h"
#include "services/FileSystemService.h"

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>


namespace app {

class LazyRows;
class ProgressRing;
class SelectedVideoProvider;
class TextController;

// The transcript page of an open recording: the segment rows (made as they
// scroll in), the segment under the playback position marked, a search, the
// rename of speakers from a row and a copy of the listed segments as HTML and
// text. It never scrolls by itself. Reads SelectedVideoProvider and redraws
// on its changed(). UI thread only.
class TranscriptSection : public SectionPage {
  Q_OBJECT

 public:
  struct Inputs {
    QPointer<VideoController> videoController;  // followed when given (and initialised)
    QPointer<PositionNotifier> positionNotifier;  // followed otherwise
    QString searchQuery;
    TextController* searchController = nullptr;  // the owner's
    std::function<void(const QString& text)> onSearchChanged;
    bool showActionPill = true;
    bool isDesktopLayout = true;
    bool isContentHidden = false;
    std::function<void(qint64 ms)> onSeek;
  };

  TranscriptSection(SelectedVideoProvider& provider, FileSystemService files, QWidget* parent = nullptr);
  ~TranscriptSection() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  // Where speaker renames are sent.
  void setFiles(FileSystemService files) { files_ = files; }

  // --- what the page shows, for tests ---
  TranscriptRules::Content content() const { return content_; }
  const QList<CompactSegment>& listedSegments() const { return listed_; }
  // What the pill's copy takes: the listed segments, or all shown ones when none matches.
  QList<CompactSegment> copySource() const;
  bool isTranslated() const { return translated_; }
  std::optional<qint64> activeSegmentId() const { return active_.value(); }
  const QMap<QString, QString>& speakerNameOverrides() const { return overrides_; }
  LazyRows* rows() const { return rows_; }
  SegmentItem* rowAt(int index) const;

  // A position of the followed source.
  void updateActiveSegment(std::chrono::microseconds position);
  // A row's rename went through.
  void handleSpeakerNameUpdated(const QString& speakerId, const QString& name);
  // The name a copy gives a speaker.
  QString speakerName(const std::optional<QString>& speakerId) const;
  void copyAllTranscript(const QList<CompactSegment>& segments);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  SegmentItem::Inputs rowInputs(int index) const;
  void listen();

  SelectedVideoProvider& provider_;
  FileSystemService files_;
  Inputs inputs_;
  ActiveSegmentNotifier active_;
  QMap<QString, QString> overrides_;
  SegmentWords words_;
  QList<Word> wordsSource_;
  QList<QJsonObject> suggestions_;
  QList<CompactSegment> listed_;
  QList<CompactSegment> shown_;
  bool translated_ = false;
  TranscriptRules::Content content_ = TranscriptRules::Content::notAvailable;
  QMetaObject::Connection positionConnection_;

  ProgressRing* spinner_;
  LazyRows* rows_;
};

}  // namespace app
