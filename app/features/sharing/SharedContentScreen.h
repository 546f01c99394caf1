#pragma once

#include "features/sharing/SharedContentRules.h"
#include "features/templates/DocumentGenerationInputSlot.h"
#include "services/FileSystemService.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class DetailChat;
class FileSharer;
class ScrollManager;
class SelectedVideoProvider;
class SharedMediaMeta;
class TranscriptSectionWidget;
class UrlLauncher;
class VideoPlayerManager;
class VideoPlayerWidget;
struct VideoPlayerInputs;

// The public page of a recording somebody shared ("/shared"): loads it
// through the public route without sign-in and shows it like the detail
// screen: the player, the title block, the chip bar and four pages
// (Transcript, Summary, Ask AI, a template result), or one of six error
// views. It keeps its own SelectedVideoProvider, so nothing below it ever
// reads or changes the user's open recording. A vertical drag on the player
// moves and shrinks the screen; released far or fast enough it closes.
// Timers and animations run on Clock::current(). UI thread only.
class SharedContentScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPageMs = 300;
  static constexpr int kSpringBackMs = 200;
  static constexpr int kBackdropMs = 200;
  static constexpr int kSwipeThreshold = 120;  // horizontal wheel units or pixels
  static constexpr int kSwipeQuietMs = 250;
  static constexpr qreal kCollapsedBar = 72;
  static constexpr qreal kPlayerShare = 0.26;
  // A drag's speed is its movement over this last stretch of time: one pair
  // of mouse events that arrive together says nothing about it.
  static constexpr int kSpeedWindowMs = 100;

  enum class View { loading, error, ready };

  struct Services {
    ApiClient& api;  // the shared recording, its pages and title saves
    UrlLauncher& launcher;  // the result pages' links
    FileSharer& sharer;  // the result pages' PDFs
    // The Ask AI page over the screen's own holder; required.
    std::function<DetailChat*(SelectedVideoProvider& holder, QWidget* parent)> chat;
    // The header's free-prompt box; none: the header has none.
    DocumentGenerationInputSlot::Factory promptInput;
  };

  SharedContentScreen(QString sharedId, Services services, QWidget* parent = nullptr);
  ~SharedContentScreen() override;

  // --- what tests and the shell read ---
  const QString& sharedId() const { return sharedId_; }
  View view() const;
  bool isLoading() const { return loading_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<QJsonObject>& payload() const { return payload_; }
  const std::optional<QString>& mediaUrl() const { return mediaUrl_; }
  bool isAudio() const { return audio_; }
  bool isCollapsed() const { return collapsed_; }
  const std::optional<QString>& unsupportedMessage() const { return unsupported_; }
  bool showsPlayer() const;
  int tabIndex() const { return tabIndex_; }
  bool textPagesActive() const { return textPagesActive_; }
  qreal dragOffset() const { return dragOffset_; }
  qreal backdropOpacity() const { return backdropShown_; }
  qreal contentTop() const;
  const std::optional<QString>& selectedResultKey() const { return selectedKey_; }
  int chatInputReads() const { return chatReads_; }
  SelectedVideoProvider& holder() { return *holder_; }
  VideoPlayerManager& playerManager() { return *manager_; }
  SharedMediaMeta* meta() const { return meta_; }
  TranscriptSectionWidget* section() const { return section_; }
  DetailChat* chat() const { return chat_; }
  VideoPlayerWidget* player() const { return player_; }
  QWidget* errorPage() const { return errorPage_; }

  // --- the handlers of the chip bar, the pages and the player ---
  void handleTabSelected(int index);
  void handleResultChipTap(const QString& key, const QJsonObject& data);
  void handleTemplateDelete(const QString& key);
  void swipeToPage(int index);
  void dragUpdate(qreal delta);
  void dragEnd(qreal speed);
  void dragCancel();
  void retryLoading();

 signals:
  // The route asks to be closed (back arrow, close control, a drag down).
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> fetchSharedContent();
  void fail(const QString& message);
  void applyAnswer(const QJsonObject& answer);
  void initializeVideoController(const QString& url, const QString& name);
  void titleUpdated(const QString& name);
  void runUpdated(const QString& keyOrId, const QJsonObject& result);
  void jumpToPage(int index, bool animated);
  void springBack();
  qreal dragSpeed() const;
  void placePlayer(VideoPlayerInputs& in) const;
  void refresh();
  void relayout();
  void showErrorView();
  void swipeBy(qreal delta);
  void close();

  QString sharedId_;
  Services services_;
  FileSystemService files_;
  std::unique_ptr<SelectedVideoProvider> holder_;
  std::unique_ptr<ScrollManager> scroll_;
  std::unique_ptr<VideoPlayerManager> manager_;

  bool loading_ = true;
  std::optional<QString> errorMessage_;
  std::optional<QString> shownError_;  // what the error view says now
  std::optional<QJsonObject> payload_;
  bool haveHolderData_ = false;
  std::optional<QString> mediaUrl_;
  bool audio_ = false;
  bool collapsed_ = false;
  std::optional<QString> unsupported_;
  int tabIndex_ = 0;
  bool textPagesActive_ = true;
  qreal dragOffset_ = 0;
  qreal springFrom_ = 0;
  struct DragSample {
    qint64 ms;
    qreal offset;
  };
  QList<DragSample> dragSamples_;  // of the current drag, the last kSpeedWindowMs and one before
  // Where the player's top edge was on screen at the drag's last report: the
  // player measures in its own frame, which the drag itself moves.
  std::optional<int> playerTop_;
  std::optional<QString> selectedKey_;
  std::optional<QJsonObject> selectedData_;
  int chatReads_ = 0;
  quint64 loadRun_ = 0;
  bool disposed_ = false;
  // A gesture that began in full screen (and left it) never moves the screen.
  bool wasFullScreen_ = false;
  bool ignoreGesture_ = false;

  qreal pageFrom_ = 0;
  qreal pageTo_ = 0;
  AnimationController pageMove_;
  AnimationController spring_;
  // The backdrop's opacity follows the drag's over kBackdropMs.
  AnimationController backdrop_;
  qreal backdropFrom_ = 1;
  qreal backdropTo_ = 1;
  qreal backdropShown_ = 1;
  qreal swipeSum_ = 0;
  bool swipeLocked_ = false;
  ClockTimer swipeQuiet_;

  QWidget* body_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* errorPage_ = nullptr;
  QWidget* panel_ = nullptr;
  SharedMediaMeta* meta_ = nullptr;
  TranscriptSectionWidget* section_ = nullptr;
  DetailChat* chat_ = nullptr;
  VideoPlayerWidget* player_ = nullptr;
};

}  // namespace app
