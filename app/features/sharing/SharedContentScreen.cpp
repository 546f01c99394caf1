/*
 * Loads a shared recording by its id and shows it as one draggable page with a player, a title
 * block and a row of content pages. The constructor builds the widgets and starts the fetch; the
 * answer either fills the holder, the player manager and the chat, or ends in an error message.
 * From then on handlers change plain fields and call refresh(), which hands that state to the
 * child widgets and ends in relayout(), the one place that sets the geometry of the body and its
 * parts. Animation ticks and drag reports go to relayout() directly. Work that can finish late
 * checks disposed_ or the load counter first, and the destructor stops the sources before it
 * deletes the views.
 */
#include "features/sharing/SharedContentScreen.h"

#include "config.h"
#include "features/detail/DetailScreenRules.h"
#include "features/detail/ScrollManager.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/SharedErrorView.h"
#include "features/sharing/SharedMediaMeta.h"
#include "services/models/File.h"
#include "services/models/PostProcess.h"
#include "services/models/Transcript.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SharedContentScreen"));
  return instance;
}

// Pages below kAskAiPage count as text pages, and kResultPage can be reached by swiping only while
// a result is selected, so the order of these numbers matters.
constexpr int kAskAiPage = 2;
constexpr int kResultPage = 3;
constexpr int kFoldSpace = 16;

// The content panel's ground, white or near-black with the theme.
class PanelGround : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ThemeController::current().colors.windowBackground);
  }
};

}  // namespace

SharedContentScreen::SharedContentScreen(QString sharedId, Services services, QWidget* parent)
    : QWidget(parent),
      sharedId_(std::move(sharedId)),
      services_(std::move(services)),
      files_(&services_.api),
      holder_(std::make_unique<SelectedVideoProvider>(&services_.api)),
      scroll_(std::make_unique<ScrollManager>()),
      pageMove_(kPageMs),
      spring_(kSpringBackMs),
      backdrop_(kBackdropMs) {
  setObjectName(QStringLiteral("sharedContentScreen"));
  QPointer<SharedContentScreen> self(this);
  // Both change reports redraw, after the current event and only while shown.
  const auto later = [self] {
    // Queued, so a report sent from inside a manager call never rebuilds inputs in the middle of
    // that call. disposed_ is tested when the event is delivered, not when it is posted.
    QMetaObject::invokeMethod(self, [self] {
      if (self && !self->disposed_) self->refresh();
    }, Qt::QueuedConnection);
  };
  manager_ = std::make_unique<VideoPlayerManager>([later](VideoController*) { later(); },
                                                  [later](bool) { later(); });
  connect(manager_.get(), &VideoPlayerManager::changed, this, later);
  connect(manager_.get(), &VideoPlayerManager::changed, this, [this] {
    // Only the step from full screen to normal sets the flag. It holds until the next mouse press
    // or the end of the current drag, so the gesture that left full screen cannot also move the
    // page.
    if (wasFullScreen_ && !manager_->isFullScreen()) ignoreGesture_ = true;
    wasFullScreen_ = manager_->isFullScreen();
  });

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("sharedContentBody"));
  spinner_ = new QWidget(body_);
  spinner_->setObjectName(QStringLiteral("sharedContentLoading"));
  auto* ring = ProgressRing::forScreen(spinner_);
  ring->setColor(Qt::white);
  auto* spinnerLayout = new QVBoxLayout(spinner_);
  spinnerLayout->addWidget(ring, 0, Qt::AlignCenter);

  errorPage_ = new SharedErrorView([this] { close(); }, [this] { retryLoading(); }, body_);
  errorPage_->hide();

  panel_ = new PanelGround(body_);
  panel_->setObjectName(QStringLiteral("sharedContentPanel"));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  section_ = new TranscriptSectionWidget(*holder_, *scroll_, nullptr,
                                         {.api = services_.api, .launcher = services_.launcher, .sharer = services_.sharer},
                                         panel_);
  chat_ = services_.chat(*holder_, nullptr);
  chat_->setObjectName(chat_->objectName().isEmpty() ? QStringLiteral("sharedChat") : chat_->objectName());
  section_->setAskAiPage(chat_);
  column->addWidget(section_, 1);
  panel_->hide();

  pageMove_.setOnTick([this] { relayout(); });
  spring_.setOnTick([this] {
    // The offset left is the start times what remains of the curve: from 80, with the eased value
    // at 0.75, it is 20. At the end it is exactly 0, and a negative start returns the same way.
    dragOffset_ = springFrom_ * (1 - AnimationController::transform(AnimationController::Curve::easeOutCubic,
                                                                      spring_.value()));
    relayout();
  });
  backdrop_.setOnTick([this] {
    // A straight blend between two opacities: from 1 to 0.5, halfway through gives 0.75. Only a
    // repaint is needed, as no geometry depends on it.
    backdropShown_ = backdropFrom_ + (backdropTo_ - backdropFrom_) * backdrop_.value();
    update();
  });
  connect(holder_.get(), &SelectedVideoProvider::changed, this, [this] { refresh(); });
  // Installed on the application because wheel events go to whichever child is under the pointer,
  // not to this widget. The destructor has to remove it again.
  qApp->installEventFilter(this);
  // Shows the spinner before the load starts. An id that is too short fails before the first wait,
  // so fetchSharedContent() may already replace it with the error page inside this constructor.
  refresh();
  fetchSharedContent();
}

SharedContentScreen::~SharedContentScreen() {
  // Set first: refresh() and relayout() return at once when it is true, so a callback fired by the
  // stops and disposals below cannot touch widgets that are being taken down.
  disposed_ = true;
  qApp->removeEventFilter(this);
  pageMove_.stop();
  spring_.stop();
  backdrop_.stop();
  manager_->dispose();
  scroll_->dispose();
  // The views read the holder, the scroll manager and the player manager: they go first.
  delete body_;
  // Left to QWidget's own child cleanup, the body would go only after the unique_ptr members had
  // been destroyed, hence the explicit delete.
  body_ = nullptr;
}

// Loading wins over an error, and an error over content, so a message may remain set during a load
// without being shown.
SharedContentScreen::View SharedContentScreen::view() const {
  if (loading_) return View::loading;
  if (errorMessage_) return View::error;
  return View::ready;
}

// Runs one load from id to page. Each way out either calls fail(), completes applyAnswer(), or
// does nothing because a newer run or the destructor has taken over.
QCoro::Task<> SharedContentScreen::fetchSharedContent() {
  QPointer<SharedContentScreen> alive(this);
  // Each load takes its own number. If a retry starts run 2 while run 1 still waits, run 1 finds
  // loadRun_ at 2 when it resumes and drops its answer.
  const quint64 run = ++loadRun_;
  if (sharedId_.size() < SharedContentRules::kMinShareIdLength) {
    fail(SharedContentRules::failedToLoad());
    co_return;
  }
  // The copy is held by the coroutine itself, so the request does not depend on files_, which is
  // gone if the screen is destroyed during the wait.
  auto service = std::make_shared<FileSystemService>(files_);
  auto request = service->getSharedContent(sharedId_);
  const std::optional<QJsonObject> answer = co_await request;
  // alive must be tested first: the other two checks read members, which is only possible while
  // the widget exists.
  if (!alive || disposed_ || run != loadRun_) co_return;
  if (!answer) {
    fail(SharedContentRules::failedToLoad());
    co_return;
  }
  try {
    applyAnswer(*answer);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error fetching shared content"), QString::fromUtf8(error.what()));
    // An exception while the answer is being applied becomes an error page; left uncaught, it
    // would stay in the task and the spinner would keep turning.
    fail(SharedContentRules::errorMessageFor(QString::fromUtf8(error.what())));
  }
}

void SharedContentScreen::fail(const QString& message) {
  errorMessage_ = message;
  loading_ = false;
  refresh();
}

// Turns a good answer into screen state. The media comes first, then the holder, then the flags
// that make view() ready, and last the widgets built from the file's data; the closing refresh()
// shows them together.
void SharedContentScreen::applyAnswer(const QJsonObject& answer) {
  const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
  const QJsonValue fileValue = data.value(QStringLiteral("file"));
  if (!fileValue.isObject()) {
    fail(SharedContentRules::invalidFileData());
    return;
  }
  const QJsonObject file = fileValue.toObject();
  // Without a URL no player is set up and audio_ keeps its value, but the texts and the chat are
  // still shown.
  mediaUrl_ = SharedContentRules::mediaUrl(file, Config::authBaseUrlV2());
  if (mediaUrl_) {
    if (SharedContentRules::isAudioFile(file)) {
      logger().info(QStringLiteral("🎵 Audio file detected, setting player to collapsed state"));
      // The manager's state and the screen's own flags are set together, because refresh() reads
      // both for the player while contentTop() reads only the screen's.
      manager_->setPlayerCollapsed(true);
      collapsed_ = audio_ = true;
    }
    initializeVideoController(*mediaUrl_, file.value(QStringLiteral("name")).toString());
  }
  const QJsonValue transcript = data.value(QStringLiteral("transcript"));
  // A missing post-process gives an empty object and a transcript that is not an object gives the
  // empty one, so the holder gets a value for each part. loading_ is still true on a first load,
  // so a refresh caused by this call keeps showing the spinner and does not reach for payload_.
  holder_->setSharedContentData(File::fromJson(file), PostProcess::fromJson(data.value(QStringLiteral("postProcess")).toObject()),
                                transcript.isObject() ? Transcript::fromJson(transcript.toObject()) : Transcript::empty());
  haveHolderData_ = true;
  payload_ = data;
  loading_ = false;
  errorMessage_.reset();

  // A later good answer replaces the title block instead of stacking a second one; on the first
  // answer the pointer is null and the delete does nothing.
  delete meta_;
  meta_ = new SharedMediaMeta(file.value(QStringLiteral("_id")).toString(), file.value(QStringLiteral("name")).toString(),
                              [this](const QString& name) { titleUpdated(name); }, files_, holder_.get(),
                              services_.promptInput,
                              [this](const QString& id, const QString& title) {
                                // The run's chip shows at once, on the result page.
                                handleResultChipTap(id, QJsonObject{{QStringLiteral("promptTitle"), title},
                                                                    {QStringLiteral("responseText"), QString()},
                                                                    {QStringLiteral("isProcessing"), true}});
                              },
                              [this](const QString& key, const QJsonObject& result) { runUpdated(key, result); },
                              panel_);
  // Index 0 puts the block above the section. The cast relies on the constructor having given the
  // panel a QVBoxLayout.
  static_cast<QVBoxLayout*>(panel_->layout())->insertWidget(0, meta_);

  // The chat's inputs come from this answer, once: a redraw does not read them again.
  const SharedContentRules::ChatInputs inputs = SharedContentRules::chatInputs(data);
  ++chatReads_;
  DetailChatProps chat;
  chat.fileId = file.value(QStringLiteral("_id")).toString();
  chat.messages = inputs.messages;
  chat.sessionId = inputs.sessionId.value_or(QString());
  chat.status = QStringLiteral("idle");
  chat.suggestions = inputs.suggestions;
  chat.onSeek = [this](qint64 ms) { manager_->seekTo(std::chrono::milliseconds(ms)); };
  chat.isSharedView = true;
  const QString team = file.value(QStringLiteral("teamId")).toString();
  if (!team.isEmpty()) chat.ownerTeamId = team;
  if (transcript.isObject()) chat.transcript = transcript.toObject();
  chat_->setProps(chat);
  refresh();
}

// Prepares playback once: if a controller exists, a repeated load keeps it. For a format that
// cannot be played no controller is made, but the stored message still makes showsPlayer() true,
// so the player area is there to display it.
void SharedContentScreen::initializeVideoController(const QString& url, const QString& name) {
  if (manager_->videoController()) return;
  logger().info(QStringLiteral("🎥 Initializing video player"));
  unsupported_.reset();
  if (const auto message = SharedContentRules::unsupportedFormat(url)) {
    unsupported_ = message;
    return;
  }
  manager_->initializeController(url, name);
}

// Moves the selection to the run that reported, whatever was selected before. The data is stored
// even when another page is open and reaches the section with the next refresh().
void SharedContentScreen::runUpdated(const QString& keyOrId, const QJsonObject& result) {
  // The streaming entry first, then the stored result: the page follows the run it shows.
  const auto& outputs = holder_->postProcess().userPromptResponses;
  QString key = keyOrId;
  // A streaming run may have no stored entry yet, so its key is taken as given. A finished one
  // must be found among the outputs, by key or through completionKey(); if neither works, the
  // selection stays as it was.
  if (!result.value(QStringLiteral("isStreaming")).toBool() && !outputs.contains(key)) {
    const auto found = DetailScreenRules::completionKey(outputs, keyOrId);
    if (!found) return;
    key = *found;
  }
  selectedKey_ = key;
  selectedData_ = result;
  if (tabIndex_ == kResultPage) refresh();
}

void SharedContentScreen::titleUpdated(const QString& name) {
  if (!payload_) return;
  // value() returns a copy, so the changed file object has to be inserted back into the payload.
  // refresh() reads the title from there, and without this it would put the old name back.
  QJsonObject file = payload_->value(QStringLiteral("file")).toObject();
  file.insert(QStringLiteral("name"), name);
  payload_->insert(QStringLiteral("file"), file);
  refresh();
}

// State is reset and drawn before the new load begins, so the spinner replaces the error page even
// if the load then fails immediately.
void SharedContentScreen::retryLoading() {
  errorMessage_.reset();
  loading_ = true;
  refresh();
  fetchSharedContent();
}

bool SharedContentScreen::showsPlayer() const {
  return view() == View::ready && haveHolderData_ &&
         (manager_->videoController() || manager_->isAudioOnly() || audio_ || unsupported_);
}

// Height above the panel, before the drag's scale is applied. On a screen 800 high, a video takes
// 0.26 * 800 = 208, while audio or a collapsed player takes 72.
qreal SharedContentScreen::contentTop() const {
  if (!showsPlayer()) return 0;
  return collapsed_ || audio_ ? kCollapsedBar : height() * kPlayerShare;
}

// Makes the widgets match the fields. It can be called at any time and repeatedly, because it
// derives everything from current state; code that changes a field shown here must call it
// afterwards.
void SharedContentScreen::refresh() {
  if (disposed_) return;
  const View shown = view();
  const bool ready = shown == View::ready && haveHolderData_;
  // Covers loading and also the case where view() is ready but the holder has no data yet, so the
  // page is never blank.
  spinner_->setVisible(!ready && shown != View::error);
  errorPage_->setVisible(shown == View::error);
  if (shown == View::error && shownError_ != errorMessage_) {
    shownError_ = errorMessage_;
    static_cast<SharedErrorView*>(errorPage_)->showMessage(*errorMessage_);
  }
  panel_->setVisible(ready);

  if (ready && showsPlayer()) {
    // Created at the first refresh that has something to show, then kept and only hidden, so its
    // callbacks and inputs are renewed rather than the widget.
    if (!player_) player_ = new VideoPlayerWidget(*manager_, nullptr, holder_.get(), body_);
    const QJsonObject file = payload_->value(QStringLiteral("file")).toObject();
    VideoPlayerInputs in;
    // The fallback applies when the file has no "url" string, and is then the address
    // applyAnswer() worked out.
    in.url = file.value(QStringLiteral("url")).toString(mediaUrl_.value_or(QString()));
    in.thumbUrl = file.value(QStringLiteral("thumbUrl")).toString();
    in.onClose = [this] { close(); };
    in.onVerticalDragUpdate = [this](double dy) { dragUpdate(dy); };
    in.onVerticalDragEnd = [this](double speed) { dragEnd(speed); };
    in.onVerticalDragCancel = [this] { dragCancel(); };
    placePlayer(in);
    in.isAudio = audio_;
    in.isDesktopLayout = false;
    in.showCloseControls = true;
    in.isPlayerCollapsed = collapsed_ || manager_->isPlayerCollapsed();
    in.isFullScreen = manager_->isFullScreen();
    in.unsupportedMessage = unsupported_;
    player_->setInputs(std::move(in));
    player_->show();
  } else if (player_) {
    player_->hide();
  }

  if (ready) {
    if (meta_ && payload_) meta_->setName(payload_->value(QStringLiteral("file")).toObject().value(QStringLiteral("name")).toString());
    DetailSectionProps props;
    props.fileId = holder_->file() ? holder_->file()->id : QString();
    props.currentPage = tabIndex_;
    props.selectedResultKey = selectedKey_;
    props.selectedResultData = selectedData_;
    props.onTabSelected = [this](int index) { handleTabSelected(index); };
    props.onResultChipTap = [this](const QString& k, const QJsonObject& v) { handleResultChipTap(k, v); };
    props.onProcessingChipTap = [this](const QString& k, const QJsonObject& v) { handleResultChipTap(k, v); };
    props.onDeleteResult = [this](const QString& key) { handleTemplateDelete(key); };
    props.desktopLayout = false;
    props.hideAskAi = false;
    props.videoController = manager_->videoController();
    props.positionNotifier = &manager_->positionNotifier();
    props.onSeek = [this](qint64 ms) { manager_->seekTo(std::chrono::milliseconds(ms)); };
    props.playerManager = manager_.get();
    props.files = &files_;
    section_->setProps(props);
  }
  relayout();
}

void SharedContentScreen::relayout() {
  if (disposed_ || !body_) return;
  // The screen follows the drag: down (or up by at most 50) and smaller.
  const qreal s = SharedContentRules::scale(dragOffset_);
  // Shrinks around the middle: at s = 0.9 a width of 400 becomes 360, with 20 left on each side.
  // The offset is added to the vertical position only.
  const int w = int(std::lround(width() * s));
  const int h = int(std::lround(height() * s));
  body_->setGeometry((width() - w) / 2, int(std::lround(dragOffset_)) + (height() - h) / 2, w, h);
  const QRect all(0, 0, w, h);
  spinner_->setGeometry(all);
  errorPage_->setGeometry(all);
  const bool full = manager_->isFullScreen();
  // In full screen the panel starts at the bottom edge and so gets height 0, leaving the whole
  // body to the player.
  const int top = full ? h : int(std::lround(contentTop() * s));
  panel_->setGeometry(0, top, w, qMax(0, h - top));
  if (meta_) {
    // The title block folds away as the pages move to the Ask AI page.
    const qreal position = pageMove_.isAnimating()
                               ? pageFrom_ + (pageTo_ - pageFrom_) * AnimationController::transform(
                                                                          AnimationController::Curve::easeInOut,
                                                                          pageMove_.value())
                               : qreal(tabIndex_);
    // The distance to the Ask AI page, cut to 0..1. At position 1.5 it is 0.5: half the title
    // block shows and the top margin is 8 of 16. Moving from page 0, nothing folds until the
    // position passes 1.
    const qreal shown = std::clamp(std::abs(position - kAskAiPage), 0.0, 1.0);
    const int full = meta_->sizeHint().height();
    meta_->setMaximumHeight(int(std::lround(full * shown)));
    meta_->setVisible(shown > 0);
    panel_->layout()->setContentsMargins(0, int(std::lround(kFoldSpace * (1 - shown))), 0, 0);
  }
  if (player_ && player_->isVisible()) player_->raise();
  const qreal opacity = SharedContentRules::backdropOpacity(dragOffset_);
  // Compared with the target, not with the opacity on screen: relayout() runs on every tick of
  // other animations, and would otherwise restart the fade each time. A new fade begins at the
  // shown value, so it does not jump.
  if (opacity != backdropTo_) {
    backdropFrom_ = backdropShown_;
    backdropTo_ = opacity;
    backdrop_.setValue(0);
    backdrop_.forward();
  }
  update();
}

void SharedContentScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A full refresh() rather than relayout(), since the player's inputs carry sizes taken from the
  // screen.
  refresh();
}

void SharedContentScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor black(Qt::black);
  black.setAlphaF(std::clamp(backdropShown_, 0.0, 1.0));
  p.fillRect(rect(), black);
}

void SharedContentScreen::jumpToPage(int index, bool animated) {
  pageMove_.stop();
  if (animated && index != tabIndex_) {
    // Must read tabIndex_ before it is overwritten below. The fields describe only the moving
    // position that relayout() uses; tabIndex_ itself takes the new page at once.
    pageFrom_ = tabIndex_;
    pageTo_ = index;
    pageMove_.setValue(0);
    pageMove_.forward();
  }
  tabIndex_ = index;
  textPagesActive_ = index < kAskAiPage;
  scroll_->updateForTabChange();
  refresh();
}

void SharedContentScreen::handleTabSelected(int index) {
  // The clamp keeps tab choices within 0..2, so an index of 3 opens Ask AI; the result page is
  // opened through handleResultChipTap().
  jumpToPage(std::clamp(index, 0, kAskAiPage), true);
}

void SharedContentScreen::handleResultChipTap(const QString& key, const QJsonObject& data) {
  // A second tap on the result already showing keeps its data, which runUpdated() may have made
  // newer than the chip's.
  if (tabIndex_ == kResultPage && selectedKey_ == key) return;
  selectedKey_ = key;
  selectedData_ = data;
  jumpToPage(kResultPage, false);
}

void SharedContentScreen::handleTemplateDelete(const QString& key) {
  // Local only: the shared recording's owner keeps the result.
  holder_->removeUserPromptResponse(key);
  if (selectedKey_ != key) return;
  // Clearing the selection also shortens the swipe range, as swipeToPage() allows the result page
  // only while a key is set.
  selectedKey_.reset();
  selectedData_.reset();
  jumpToPage(kAskAiPage, false);
}

void SharedContentScreen::swipeToPage(int index) {
  const int last = selectedKey_ ? kResultPage : kAskAiPage;
  if (index < 0 || index > last || index == tabIndex_) return;
  jumpToPage(index, true);
}

// Collects sideways movement until it amounts to one page step. Deltas of 50, 50 and 30 add up to
// 130, past the threshold of 120, and go one page back; the same amounts with a minus sign go one
// forward.
void SharedContentScreen::swipeBy(qreal delta) {
  if (swipeLocked_) {
    // Events during the lock add nothing and set the quiet timer anew, so the long tail of one
    // flick cannot turn a second page.
    swipeQuiet_ = Clock::current().singleShot(std::chrono::milliseconds(kSwipeQuietMs), [this] { swipeLocked_ = false; });
    return;
  }
  swipeSum_ += delta;
  if (std::abs(swipeSum_) < kSwipeThreshold) return;
  // Fingers moving left bring the next page.
  const int step = swipeSum_ < 0 ? 1 : -1;
  swipeSum_ = 0;
  swipeLocked_ = true;
  swipeQuiet_ = Clock::current().singleShot(std::chrono::milliseconds(kSwipeQuietMs), [this] { swipeLocked_ = false; });
  swipeToPage(tabIndex_ + step);
}

bool SharedContentScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) ignoreGesture_ = false;
  if (event->type() == QEvent::Wheel && section_ && watched->isWidgetType() && isVisible() && !disposed_) {
    auto* widget = static_cast<QWidget*>(watched);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Pixel deltas exist only on devices that report them; an ordinary wheel leaves them null and
    // the angle is used instead.
    const QPoint d = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
    // Only a mostly sideways movement is taken, and returning true keeps it from the widget.
    // Vertical scrolling passes through, as does the sideways kind that a wide child can still
    // use.
    if ((widget == section_ || section_->isAncestorOf(widget)) && std::abs(d.x()) > std::abs(d.y()) &&
        !SharedContentRules::scrollsSideways(widget, section_, d.x())) {
      swipeBy(d.x());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SharedContentScreen::dragUpdate(qreal delta) {
  if (manager_->isFullScreen() || ignoreGesture_) return;
  // The spring also writes dragOffset_, so a new drag must stop it first or the two would fight
  // over the position.
  spring_.stop();
  // What the pointer moved on screen: the player's own measure plus its own move since the last report.
  if (player_) {
    const int top = player_->mapToGlobal(QPoint(0, 0)).y();
    // If pointer and player both moved down 8 since the last report, the player measures 0, and
    // adding its own 8 gives the true movement. The first report of a drag has no earlier edge and
    // is taken as it comes.
    if (playerTop_) delta += top - *playerTop_;
    playerTop_ = top;
  }
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  // The offset before the first movement is kept as the starting sample, so that movement counts
  // towards the speed.
  if (dragSamples_.isEmpty()) dragSamples_.append({now, dragOffset_});
  dragOffset_ = SharedContentRules::dragTo(dragOffset_, delta, height());
  dragSamples_.append({now, dragOffset_});
  // Keeps one sample at or before the window's start.
  while (dragSamples_.size() > 2 && dragSamples_.at(1).ms <= now - kSpeedWindowMs) dragSamples_.removeFirst();
  relayout();
  if (player_) {
    VideoPlayerInputs in = player_->inputs();
    // Only the size fields change; the rest is carried over from the player's present inputs,
    // which spares a full refresh() on each mouse move.
    placePlayer(in);
    player_->setInputs(std::move(in));
  }
}

void SharedContentScreen::placePlayer(VideoPlayerInputs& in) const {
  // The player lives in the moved screen: its sizes shrink with it.
  const qreal s = SharedContentRules::scale(dragOffset_);
  in.dragOffset = dragOffset_;
  in.availableWidth = width() * s;
  in.availableHeight = height() * s;
  in.videoHeight = height() * kPlayerShare * s;
}

qreal SharedContentScreen::dragSpeed() const {
  if (dragSamples_.isEmpty()) return 0;
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  // The movement since the window's start, over at least the whole window.
  qreal from = dragSamples_.first().offset;
  for (const DragSample& s : dragSamples_) {
    if (s.ms <= now - kSpeedWindowMs) from = s.offset;
  }
  // Always divided by the full 100 ms: from 20 to 50 gives 300 points per second, while a jerk of
  // 12 within 20 ms gives 120, not 600. If the pointer rests longer than the window before
  // release, the last sample is the start and the speed is 0.
  return (dragOffset_ - from) * 1000.0 / kSpeedWindowMs;
}

// The player's own speed is ignored in favour of dragSpeed(), which has to be read before the
// samples are cleared.
void SharedContentScreen::dragEnd(qreal) {
  const qreal speed = dragSpeed();
  dragSamples_.clear();
  playerTop_.reset();
  logger().fine(QStringLiteral("Drag ended at %1 pt, %2 pt/s").arg(dragOffset_).arg(speed));
  if (ignoreGesture_) {
    ignoreGesture_ = false;
    return;
  }
  if (manager_->isFullScreen()) return;
  if (SharedContentRules::dragCloses(dragOffset_, speed)) {
    close();
    return;
  }
  springBack();
}

void SharedContentScreen::dragCancel() {
  dragSamples_.clear();
  playerTop_.reset();
  springBack();
}

void SharedContentScreen::springBack() {
  // At rest there is nothing to animate. Offsets above the top position are negative and spring
  // back too.
  if (dragOffset_ == 0) return;
  springFrom_ = dragOffset_;
  spring_.setValue(0);
  spring_.forward();
}

// Only asks: the screen stays alive and usable until the receiver of the signal removes it.
void SharedContentScreen::close() {
  logger().info(QStringLiteral("🔙 Closing shared content"));
  emit closeRequested();
}

}  // namespace app
