/*
 * Shows one recording: loads its details into a provider shared with other screens, prepares a
 * player for its media, and arranges page, player, chat and full-screen layer. Changes of
 * provider, library, player and chat column meet in refresh, which hands props and callbacks to
 * the views, then runs relayout for geometry and afterLayout for automatic chat collapsing. The
 * callbacks change a manager or the provider, which leads back to refresh, while column and
 * overlay animation ticks go straight to relayout. As the provider may hold another recording,
 * renaming and reloading check holdsOwnFile first. disposed_ and QPointer guards stop late timers
 * and coroutines.
 */
#include "features/detail/SelectedVideoScreen.h"

#include "features/detail/ContentAreaWidget.h"
#include "features/detail/DetailScreenRules.h"
#include "widgets/detail_kit/FileProcessingStatus.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "features/detail/MacOsFloatingControls.h"
#include "features/detail/MacOsVideoToolbar.h"
#include "features/detail/MediaMeta.h"
#include "features/detail/PlayerManagerAdapter.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/ResizeHandle.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "services/Preferences.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"
#include "widgets/navigation/AppNavigator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SelectedVideoScreen"));
  return instance;
}

// The handle straddles the edge between page and chat, half of its width on either side.
constexpr int kHandleWidth = 16;

// Outside the desktop layout the loading view sketches the screen: a toolbar
// band, the video block and three text bars of decreasing width.
class LoadingSketch : public QWidget {
 public:
  explicit LoadingSketch(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("detailLoadingSketch")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    const QColor band = Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.04);
    const QColor bar = Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.09);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(0, 0, width(), Theme::Toolbar::height), band);
    p.setBrush(bar);
    // A 16:9 block across the full width, capped at 35% of the height: 400 x 800 gives min(225,
    // 280) = 225, while 800 x 600 gives min(450, 210) = 210.
    const qreal video = std::min(width() * 9.0 / 16.0, height() * 0.35);
    p.drawRect(QRectF(0, Theme::Toolbar::height, width(), video));
    qreal y = Theme::Toolbar::height + video + 24;
    // At a width of 400 the bars get 368 times their share: about 294, 221 and 147.
    for (const qreal share : {0.8, 0.6, 0.4}) {
      p.drawRoundedRect(QRectF(16, y, (width() - 32) * share, 14), 7, 7);
      y += 28;
    }
  }
};

QWidget* loadingView(bool desktopLayout, QWidget* parent) {
  if (!desktopLayout) return new LoadingSketch(parent);
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("detailLoading"));
  auto* ring = ProgressRing::forScreen(w);
  ring->setColor(ThemeController::current().colors.primary);
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(ring, 0, Qt::AlignCenter);
  return w;
}

}  // namespace

SidebarResizeState::Config SelectedVideoScreen::chatColumn() {
  return SidebarResizeState::Config{kChatWidthKey, kChatCollapsedKey, 320, true, 280, 400, 80, -1, 300};
}

// The returned function keeps references to the provider, library, preferences and api, so these
// must outlive it; the slots are copied. The screen it makes has no parent, so the caller has to
// take ownership.
std::function<QWidget*(const QString&, const std::optional<File>&, std::optional<qint64>)>
SelectedVideoScreen::desktopView(SelectedVideoProvider& provider, LibraryProvider& library, DetailScreenSlots parts,
                                 Preferences& preferences, ApiClient& api) {
  return [&provider, &library, parts, &preferences, &api](const QString& fileId, const std::optional<File>& file,
                                                          std::optional<qint64> initialTimestamp) -> QWidget* {
    return new SelectedVideoScreen({fileId, file, initialTimestamp, true}, {provider, library, parts, preferences, api});
  };
}

// The navigator is looked up when a recording is opened, not when the function is made, so the
// function can be created before a navigator exists. The references it captures must outlive it.
std::function<void(const QString& fileId, const std::optional<File>& file)> SelectedVideoScreen::pushOnRoot(
    SelectedVideoProvider& provider, LibraryProvider& library, DetailScreenSlots parts, Preferences& preferences,
    ApiClient& api) {
  return [&provider, &library, parts, &preferences, &api](const QString& fileId, const std::optional<File>& file) {
    AppNavigator* navigator = AppNavigator::current();
    if (!navigator) {
      logger().warning(QStringLiteral("⚠️ No navigator to open the recording: ") + fileId);
      return;
    }
    auto* screen =
        new SelectedVideoScreen({fileId, file, std::nullopt, false}, {provider, library, parts, preferences, api});
    QPointer<AppNavigator> guarded(navigator);
    // Queued, so that the pop runs after the screen has returned from the code that emitted the
    // signal, not in the middle of it.
    QObject::connect(screen, &SelectedVideoScreen::closeRequested, navigator, [guarded] {
      if (guarded) guarded->pop();
    }, Qt::QueuedConnection);
    navigator->push(QStringLiteral("/recording"), screen);
  };
}

// Builds the managers first, then the views that read them, then the connections. The column, the
// animations and the template manager report back through lambdas on this. refresh uses the
// header, section, player view, chat and floating controls without null checks, so all of them
// must exist before the first refresh at the end.
SelectedVideoScreen::SelectedVideoScreen(Args args, Services services, QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      provider_(services.provider),
      library_(&services.library),
      parts_(services.parts),
      files_(&services.api),
      column_(services.preferences, chatColumn()),
      animations_([this] {
        if (!disposed_) refresh();
      }),
      templates_(
          args_.fileId, provider_,
          [this](const QString& key, bool done) {
            // Called with done false when a deletion begins and true when it is over. The start
            // passes the entry as it is at that moment, or an invalid QVariant if the key is
            // already gone.
            if (done) return animations_.stopDeletingAnimation(key);
            const QJsonObject* entry = provider_.postProcess().userPromptResponses.find(key);
            animations_.startDeletingAnimation(key, entry ? QVariant(*entry) : QVariant());
          },
          [this] { onLastTemplateDeleted(); }, this, &services.api),
      columnMove_(kColumnMoveMs),
      overlaySlide_(kOverlaySlideMs) {
  setObjectName(QStringLiteral("selectedVideoScreen"));
  setFocusPolicy(Qt::ClickFocus);
  logger().info(QStringLiteral("🎬 SelectedVideoScreen initialized with file ID: ") + args_.fileId);

  // The player comes before the views, because playerView is built on it. Its ready callback
  // performs the seek to the initial timestamp.
  player_ = parts_.player(DetailPlayer::Callbacks{
      [this] { onControllerReady(); },
      [this](bool playing) { animations_.onPlaybackChanged(playing); },
  });

  if (args_.desktopLayout) {
    toolbar_ = new MacOsVideoToolbar(this);
  }
  loading_ = loadingView(args_.desktopLayout, this);
  page_ = new QWidget(this);
  page_->setObjectName(QStringLiteral("detailPage"));
  content_ = new ContentAreaWidget(page_);
  header_ = new MediaMeta(files_, library_.data(), parts_.promptInput, nullptr);
  section_ = parts_.section(provider_, scroll_, header_, nullptr);
  content_->setContent(section_);
  if (!header_->parentWidget()) {
    // A section that shows no header still leaves it owned here.
    header_->setParent(this);
    header_->hide();
  }
  playerView_ = parts_.playerView(*player_, library_.data(), &provider_, page_);
  chat_ = parts_.chat(this);
  handle_ = new ResizeHandle(column_, QStringLiteral("chatResizeHandle"), this);
  fullScreen_ = new QWidget(this);
  fullScreen_->setObjectName(QStringLiteral("detailFullScreenLayer"));
  fullScreen_->setAutoFillBackground(true);
  QPalette black = fullScreen_->palette();
  black.setColor(QPalette::Window, Qt::black);
  fullScreen_->setPalette(black);
  floating_ = new MacOsFloatingControls(fullScreen_);
  fullScreen_->hide();

  // The width jumps instead of gliding during the first load, so a restored width does not slide
  // in, and during a handle drag, where an animation would lag behind the pointer.
  column_.setOnChanged([this] {
    if (disposed_) return;
    animateColumnTo(column_.sidebarWidth(), !firstLoad_ && !column_.isDraggingHandle());
    refresh();
  });
  // Eased blend of start and target width: from 320 to 0, an eased value of 0.25 shows 240. Only
  // geometry changes, so relayout is enough and the views' props are not rebuilt on each tick.
  columnMove_.setOnTick([this] {
    shownColumnWidth_ = columnFrom_ + (columnTo_ - columnFrom_) * AnimationController::transform(
                                                                      AnimationController::Curve::easeInOutCubic,
                                                                      columnMove_.value());
    relayout();
  });
  overlaySlide_.setOnTick([this] { relayout(); });
  shownColumnWidth_ = column_.sidebarWidth();

  connect(&provider_, &SelectedVideoProvider::changed, this, &SelectedVideoScreen::refresh);
  connect(library_.data(), &LibraryProvider::changed, this, &SelectedVideoScreen::refresh);
  connect(player_.get(), &DetailPlayer::changed, this, &SelectedVideoScreen::playerChanged);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
  // Esc goes to whichever widget has the focus, so the screen watches the whole application. The
  // destructor removes the filter again.
  qApp->installEventFilter(this);

  restorePreferences();
  statusLog_ = Clock::current().singleShot(std::chrono::milliseconds(kStatusLogDelayMs), [this] { logProcessingStatus(); });
  refresh();
  // After the first frame, as the panel shows the screen: reset the holder and load.
  QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
}

// disposed_ is set first, so that callbacks fired by the teardown below return early from refresh
// and relayout. The managers are then stopped and the signals cut before any view is deleted.
SelectedVideoScreen::~SelectedVideoScreen() {
  logger().fine(QStringLiteral("🧹 Cleaning up resources"));
  disposed_ = true;
  qApp->removeEventFilter(this);
  column_.setOnChanged({});
  animations_.dispose();
  player_->dispose();
  scroll_.dispose();
  disconnect(&provider_, nullptr, this, nullptr);
  if (library_) disconnect(library_.data(), nullptr, this, nullptr);
  // The views read the managers above: they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void SelectedVideoScreen::restorePreferences() {
  // Stored values replace the defaults; a store without them keeps them.
  column_.restore();
  shownColumnWidth_ = column_.sidebarWidth();
}

// Runs once after construction and again from showEvent when another recording has taken over the
// provider. With an initial file the screen is filled before the fetch, so no loading view stands
// in the way while the full details are on their way.
QCoro::Task<> SelectedVideoScreen::load() {
  QPointer<SelectedVideoScreen> alive(this);
  // The provider is shared, so what an earlier recording left in it must go before this one fills
  // it.
  provider_.cleanupAll();
  if (args_.initialFile) {
    logger().info(QStringLiteral("✨ Using initial file data for instant display: ") + args_.initialFile->name);
    // The manager first: the player area then builds its player once, on the manager's controller.
    preparePlayer(*args_.initialFile);
    provider_.setFile(*args_.initialFile);
  }
  logger().info(QStringLiteral("🎬 Fetching full video details for ID: ") + args_.fileId);
  try {
    auto fetching = provider_.getFile(args_.fileId);
    co_await fetching;
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error fetching video details"), QString::fromUtf8(error.what()));
  }
  // The screen may have been closed during the fetch. alive has to be tested first, since
  // disposed_ is itself a member of the object that may be gone.
  if (!alive || disposed_) co_return;
  if (provider_.file() && !args_.initialFile) preparePlayer(*provider_.file());
  // From here on column changes animate, and showEvent may reload.
  firstLoad_ = false;
  refresh();
}

// Works once per screen until retry clears prepared_. The flag is set even when the URL is empty,
// so refresh does not come back here and repeat the warning on every change.
void SelectedVideoScreen::preparePlayer(const File& file) {
  if (prepared_) return;
  prepared_ = true;
  if (file.url.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ No video URL available"));
    return;
  }
  // Settled before initializeController, because the ready callback reads audio_ to decide whether
  // to seek.
  if (DetailScreenRules::isAudio(file)) {
    logger().info(QStringLiteral("🎵 Audio file confirmed, setting player to collapsed state"));
    player_->setPlayerCollapsed(true);
    audio_ = true;
  }
  logger().info(QStringLiteral("📝 Using title for media controls: ") + file.name);
  // refresh hands this URL to the player view rather than the provider's, which may by then belong
  // to another recording.
  preparedUrl_ = file.url;
  ++preparations_;
  player_->initializeController(file.url, file.name);
}

// The timestamp comes in seconds and the player seeks in milliseconds: 75 becomes 75000. Missing,
// zero and negative timestamps leave the player at its start, and so does audio.
void SelectedVideoScreen::onControllerReady() {
  const qint64 seconds = args_.initialTimestamp.value_or(0);
  if (seconds <= 0 || audio_ || disposed_) return;
  logger().info(QStringLiteral("🕒 Seeking to initial timestamp: %1 seconds").arg(seconds));
  QPointer<SelectedVideoScreen> alive(this);
  // The lambda captures nothing and takes its data as parameters: those are copied into the
  // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
  // suspension.
  [](QPointer<SelectedVideoScreen> self, qint64 ms) -> QCoro::Task<> {
    auto first = self->player_->seekTo(ms);
    co_await first;
    if (!self || self->disposed_) co_return;
    // Some controllers land short of a seek made right after loading: once more.
    self->secondSeek_ = Clock::current().singleShot(std::chrono::milliseconds(kSecondSeekMs), [self, ms] {
      if (self && !self->disposed_) self->player_->seekTo(ms);
    });
  }(alive, seconds * 1000);
}

void SelectedVideoScreen::logProcessingStatus() {
  const FileProcessingStatus status = provider_.processingStatus();
  if (status == FileProcessingStatus::completed) {
    logger().info(QStringLiteral("🎉 Processing completed, checking rating status"));
  } else {
    logger().info(QStringLiteral("🎉 Processing status: %1, not showing rating yet").arg(processingStatusName(status)));
  }
}

// Beside and overlay exclude each other, split at kWideScreen; with the column collapsed neither
// holds.
bool SelectedVideoScreen::showsChatBeside() const {
  return width() >= DetailScreenRules::kWideScreen && !column_.isCollapsed();
}

bool SelectedVideoScreen::showsChatOverlay() const {
  return width() < DetailScreenRules::kWideScreen && !column_.isCollapsed();
}

// A failed request without a file counts as loaded, so that the page can show the error and offer
// a retry instead of a loading view that would not end.
bool SelectedVideoScreen::showsLoading() const {
  return !provider_.file() && provider_.status() != RequestStatus::failed;
}

// The layer waits for a file or a failure, so full screen does not cover the loading view with an
// empty black surface.
bool SelectedVideoScreen::showsFullScreenLayer() const {
  return library_ && library_->isFullScreen() &&
         (provider_.file() || provider_.status() == RequestStatus::failed);
}

// Measured against the page, not the window: 1400 wide with the chat beside it at 320 leaves 1080.
// The shown width is used, so the video height follows the column while it glides.
qreal SelectedVideoScreen::videoHeight() const {
  const int toolbar = toolbar_ && toolbar_->isVisibleTo(this) ? Theme::Toolbar::height : 0;
  const qreal pageWidth = width() - (showsChatBeside() ? shownColumnWidth_ : 0);
  return DetailScreenRules::videoHeight(pageWidth, height() - toolbar, player_->aspectRatio(), args_.desktopLayout);
}

void SelectedVideoScreen::playerChanged() {
  // The manager notifies on every position of the playing video: only a
  // change of what the screen lays out or hands on is worth a refresh.
  const PlayerShape shape{player_->videoController(), player_->positionNotifier(), player_->isCollapsed(),
                          player_->isFullScreen(),   player_->isAudioOnly(),      player_->aspectRatio()};
  // hasVideo is empty while the answer is unknown, and an empty optional does not equal false, so
  // only a definite no turns the recording into audio. The audio_ test makes this switch happen
  // once.
  if (!audio_ && player_->hasVideo() == false) {
    // The media has no picture (a recording the service names like a video): audio after all.
    logger().info(QStringLiteral("🎵 Audio file confirmed, setting player to collapsed state"));
    audio_ = true;
    player_->setPlayerCollapsed(true);
  } else if (shape == playerShape_) {
    return;
  }
  playerShape_ = shape;
  refresh();
}

// Read before getFile, because a change signal from the provider can run refresh, which may set
// prepared_ itself. If no media was prepared yet, nothing is rebuilt here: refresh prepares the
// player once the details arrive.
void SelectedVideoScreen::retry() {
  // The details again, and the media: a load that failed gets a new player.
  const bool hadMedia = prepared_;
  provider_.getFile(args_.fileId);
  if (hadMedia && provider_.file()) {
    prepared_ = false;
    preparePlayer(*provider_.file());
    refresh();
  }
}

// Rebuilds the props of all the views from the current state, so callers change the state first
// and then call this. It may run often and keeps no record of what changed. The order matters at
// the end: relayout needs the new props in place, and afterLayout may alter the column or the page
// and so start another pass.
void SelectedVideoScreen::refresh() {
  if (disposed_) return;
  const std::optional<File>& file = provider_.file();
  // Details that arrive after a failed first fetch (a retry) prepare the player too.
  if (!prepared_ && holdsOwnFile() && !args_.initialFile && !provider_.isLoading()) preparePlayer(*file);
  const bool failed = provider_.status() == RequestStatus::failed;
  const QString name = file ? file->name : QString();
  const bool libraryFullScreen = library_ && library_->isFullScreen();

  if (toolbar_) {
    toolbar_->setVisible(!libraryFullScreen);
    MacOsVideoToolbar::Props bar;
    // The header that says so is hidden in this layout: the toolbar says it instead.
    bar.title = file || !failed ? name : QStringLiteral("Unable to load");
    bar.chatOpen = !column_.isCollapsed();
    bar.onClose = [this] { closeRoute(); };
    bar.onShare = [this] { parts_.shareSheet(this, args_.fileId); };
    bar.onToggleChat = [this] { toggleChat(); };
    bar.onTitleChanged = [this](QString title) { return renameFromToolbar(std::move(title)); };
    toolbar_->setProps(bar);
  }

  MediaMeta::Props meta;
  meta.fileId = args_.fileId;
  meta.title = file ? name : failed ? QStringLiteral("Unable to load") : QString();
  meta.onShare = [this](QWidget* context) { parts_.shareSheet(context, args_.fileId); };
  meta.onTitleChanged = [this](const QString& newName) {
    // The provider would rename whatever it holds, so the edit is dropped while that is another
    // recording.
    if (!holdsOwnFile()) return;
    provider_.updateTitle(newName, [this](const QString& id, const QString& title) { renamed(id, title); });
  };
  meta.onDragUpdate = [this](qreal dy) { playerDragUpdate(dy); };
  meta.onDragEnd = [this] { endDrag(true, true); };
  meta.onTap = [this] { endDrag(false, true); };
  meta.onPromptFocusChanged = [this](bool focused) { promptFocused_ = focused; };
  meta.desktopLayout = args_.desktopLayout;
  meta.onTemplateRunStarted = [this](const QString& id, const QString& title) { onTemplateProcessingStarted(id, title); };
  meta.onTemplateRunUpdated = [this](const QString& key, const QJsonObject& r) { onTemplateProcessingCompleted(key, r); };
  header_->setProps(meta);

  DetailSectionProps section;
  section.fileId = args_.fileId;
  section.currentPage = currentPage_;
  section.selectedResultKey = templates_.selectedResultKey();
  section.selectedResultData = templates_.selectedResultData();
  // Asked by key at the time of drawing, so the section sees the running value without new props.
  // Empty means that no growing animation runs for that key.
  section.growth = [this](const QString& key) -> std::optional<qreal> {
    if (const AnimationController* a = animations_.growingAnimation(key)) return a->value();
    return std::nullopt;
  };
  section.promptFocused = promptFocused_;
  section.onTabSelected = [this](int index) { handleTabSelection(index); };
  section.onResultChipTap = [this](const QString& k, const QJsonObject& v) { handleResultChipTap(k, v); };
  section.onProcessingChipTap = [this](const QString& k, const QJsonObject& v) { handleProcessingChipTap(k, v); };
  section.onAddTemplate = [this] {
    templates_.showTemplateSelectionSheet(
        parts_.templateRuns, [this](const QString& key, const QJsonObject& r) { onTemplateProcessingCompleted(key, r); },
        [this](const QString& id, const QString& title) { onTemplateProcessingStarted(id, title); });
  };
  section.onDeleteResult = [this](const QString& key) { templates_.deleteTemplate(key); };
  section.desktopLayout = args_.desktopLayout;
  section.hideAskAi = true;
  section.videoController = player_->videoController();
  section.positionNotifier = player_->positionNotifier();
  section.onSeek = [this](qint64 ms) { player_->seekTo(ms); };
  // The manager is handed on only when the player is the adapter around it; with another
  // DetailPlayer the section's playerManager keeps its default.
  if (auto* adapter = qobject_cast<PlayerManagerAdapter*>(player_.get())) section.playerManager = &adapter->manager();
  section.files = &files_;
  section_->setProps(section);

  DetailPlayerViewProps playerProps;
  // No media before the manager has it (the area would make a player of its
  // own), and always this screen's own, whatever recording the holder has.
  playerProps.mediaUrl = prepared_ ? preparedUrl_ : QString();
  playerProps.thumbnailUrl = file ? file->thumbUrl.value_or(QString()) : QString();
  playerProps.dragOffset = animations_.dragOffset();
  playerProps.onClose = [this] { closeRoute(); };
  playerProps.onDragUpdate = [this](qreal dy) { playerDragUpdate(dy); };
  playerProps.onDragEnd = [this] { endDrag(true, true); };
  playerProps.onDragCancel = [this] { endDrag(false, true); };
  playerProps.audio = audio_;
  playerProps.desktopLayout = args_.desktopLayout;
  // The desktop layout counts the pointer as over the player at all times; elsewhere the screen's
  // argument decides.
  playerProps.pointerOver = args_.desktopLayout ? true : args_.pointerOver;
  playerProps.videoHeight = videoHeight();
  playerProps.collapsed = player_->isCollapsed();
  playerProps.fullScreen = player_->isFullScreen();
  playerProps.onRetry = [this] { retry(); };
  playerProps.failed = failed;
  playerProps.title = name;
  if (showsFullScreenLayer()) {
    // One player area for the recording: in full screen it moves onto the black layer.
    playerProps.fullScreen = true;
    playerProps.collapsed = false;
    playerProps.audio = false;
    // In this mode closing means leaving full screen, and the recording stays open. Drags no
    // longer move the player either: updates are dropped and an end merely springs the offset
    // back.
    playerProps.onClose = [this] {
      if (library_) library_->exitFullScreen();
    };
    playerProps.onDragUpdate = {};
    playerProps.onDragEnd = [this] { endDrag(false, true); };
    playerProps.onDragCancel = [this] { endDrag(false, true); };
  }
  playerView_->setProps(playerProps);
  floating_->setProps({.onClose = [this] { if (library_) library_->exitFullScreen(); },
                       .onToggleChat = [this] { toggleChat(); },
                       .onShare = [this] { parts_.shareSheet(this, args_.fileId); },
                       .chatOpen = !column_.isCollapsed()});

  DetailChatProps chat;
  chat.fileId = args_.fileId;
  // The chat view speaks JSON with sender and message, the provider uses role and content.
  // onChatUpdated below makes the same translation in the other direction, so both must change
  // together.
  for (const ChatMessage& m : provider_.chat().conversation) {
    chat.messages.append(QJsonObject{{QStringLiteral("sender"), m.role}, {QStringLiteral("message"), m.content}});
  }
  chat.sessionId = provider_.chat().sessionId;
  chat.status = requestStatusName(provider_.chat().status);
  bool unreadable = false;
  chat.suggestions = DetailScreenRules::suggestions(provider_.postProcess().systemPromptResponses, &unreadable);
  // refresh runs often, so the warning is logged once per screen, and not before the chat is shown
  // beside the page.
  if (unreadable && showsChatBeside() && !suggestionsWarned_) {
    suggestionsWarned_ = true;
    logger().warning(QStringLiteral("⚠️ Error extracting suggestions from prompts"));
  }
  chat.onSeek = [this](qint64 ms) { player_->seekTo(ms); };
  chat.onChatCleared = [this] { provider_.cleanup(); };
  chat.onChatUpdated = [this](const QList<QJsonObject>& messages, const QString& status, const QString& sessionId) {
    QList<ChatMessage> conversation;
    for (const QJsonObject& m : messages) {
      conversation.append(ChatMessage{m.value(QStringLiteral("sender")).toString(),
                                      m.value(QStringLiteral("message")).toString()});
    }
    provider_.updateChat(std::move(conversation), sessionId, DetailScreenRules::chatStatus(status));
  };
  chat_->setProps(chat);

  relayout();
  afterLayout();
}

// Sets positions, visibility and stacking from the current state. It also runs on animation ticks,
// so the views' props stay as they are, apart from the content area, whose inputs depend on the
// video height worked out here.
void SelectedVideoScreen::relayout() {
  if (disposed_) return;
  const int w = width();
  const int h = height();
  const bool libraryFullScreen = library_ && library_->isFullScreen();
  // In library full screen the toolbar is hidden and the body starts at the top edge.
  const int top = toolbar_ && !libraryFullScreen ? Theme::Toolbar::height : 0;
  if (toolbar_) toolbar_->setGeometry(0, 0, w, Theme::Toolbar::height);
  const QRect body(0, top, w, h - top);

  const bool loading = showsLoading();
  loading_->setVisible(loading);
  page_->setVisible(!loading);
  loading_->setGeometry(body);

  const bool beside = showsChatBeside();
  const bool overlay = showsChatOverlay();
  // An overlay lies over the page and takes no width from it, so the column counts as 0 then.
  const int columnWidth = beside ? int(std::lround(shownColumnWidth_)) : 0;
  const int pageWidth = qMax(0, w - columnWidth);
  page_->setGeometry(body.x(), body.y(), pageWidth, body.height());

  const qreal video = videoHeight();
  // Audio and a collapsed player get a band of fixed height instead of the video block.
  const bool band = player_->isCollapsed() || audio_;
  const qreal playerHeight = band ? kCollapsedPlayerBand : video;
  ContentAreaWidget::Props area;
  area.onDragUpdate = [this](qreal dy) { playerDragUpdate(dy); };
  area.onDragEnd = [this] { endDrag(true, true); };
  area.onDragCancel = [this] { endDrag(true, false); };
  area.audioRecording = audio_;
  area.desktopLayout = args_.desktopLayout;
  area.topInset = 0;
  area.videoHeight = video;
  area.playerCollapsed = player_->isCollapsed();
  area.playerFullScreen = player_->isFullScreen();
  content_->setProps(area);
  content_->relayout();
  const bool full = showsFullScreenLayer();
  QWidget* playerParent = full ? fullScreen_ : page_;
  // Moved only when the parent really changes. setParent hides a widget, hence the show that
  // follows it.
  if (playerView_->parentWidget() != playerParent) {
    playerView_->setParent(playerParent);
    playerView_->show();
  }
  if (!full) {
    // On the desktop the player stays in place during a drag; elsewhere it follows the offset.
    const int offset = args_.desktopLayout ? 0 : int(std::lround(animations_.dragOffset()));
    playerView_->setGeometry(0, offset, pageWidth, int(std::lround(playerHeight)));
    playerView_->raise();
  }

  // Starts the slide once per opening. relayout runs again on each tick of that slide, so one that
  // is under way or has reached 1 must not be started anew.
  if (overlay && !overlaySlide_.isAnimating() && overlaySlide_.value() < 1 &&
      overlaySlide_.status() != AnimationController::Status::forward) {
    overlaySlide_.forward();
  }
  // Back to 0 when the overlay goes, so that the next opening slides in from the edge again.
  if (!overlay && overlaySlide_.value() > 0) overlaySlide_.setValue(0);
  chat_->setVisible(beside || overlay);
  handle_->setVisible(beside);
  if (beside) {
    chat_->setGeometry(pageWidth, top, columnWidth, body.height());
    // For a page width of 1080 the handle covers 1072 to 1088; it is raised so that it can be
    // grabbed on both sides.
    handle_->setGeometry(pageWidth - kHandleWidth / 2, top, kHandleWidth, body.height());
    handle_->raise();
  } else if (overlay) {
    const int overlayWidth = int(std::lround(DetailScreenRules::overlayWidth(column_.sidebarWidth(), w)));
    const qreal slide = AnimationController::transform(AnimationController::Curve::easeOutCubic, overlaySlide_.value());
    // The overlay keeps its full width and moves in from the right: 300 wide in a window of 800,
    // it starts at 800, is at 650 when half in and ends at 500.
    chat_->setGeometry(w - int(std::lround(overlayWidth * slide)), top, overlayWidth, body.height());
    chat_->raise();
  }

  // The layer is raised above the other parts of the screen, and inside it the floating controls
  // above the player, which fills the same rectangle.
  fullScreen_->setVisible(full);
  if (full) {
    fullScreen_->setGeometry(rect());
    playerView_->setGeometry(fullScreen_->rect());
    floating_->setGeometry(fullScreen_->rect());
    fullScreen_->raise();
    floating_->raise();
  }
  section_->updateGrowth();
}

// Closes the chat when a window becomes narrow and opens it again when it is wide, but only if it
// was closed here. autoCollapsed_ is set before setCollapsed, because the column's change callback
// can lead through refresh back into this method.
void SelectedVideoScreen::afterLayout() {
  const qreal w = width();
  const bool wide = w >= DetailScreenRules::kWideScreen;
  if (wide && column_.isCollapsed() && autoCollapsed_) {
    autoCollapsed_ = false;
    column_.setCollapsed(false);
  } else if (!wide && !column_.isCollapsed() && w < lastLayoutWidth_ - 1) {
    autoCollapsed_ = true;
    column_.setCollapsed(true);
  }
  lastLayoutWidth_ = w;
  // Page 2 would duplicate the chat that is already visible, so the page returns to the
  // transcript.
  if ((showsChatBeside() || showsChatOverlay()) && currentPage_ == 2) jumpToPage(0);
}

// Without animation a running move is stopped first, or its next tick would overwrite the new
// width. A call for the target already under way changes nothing, as the column can report changes
// that leave the width alone. A new target starts from the width shown now, so a reversal in
// mid-move does not jump.
void SelectedVideoScreen::animateColumnTo(qreal width, bool animated) {
  if (!animated) {
    columnMove_.stop();
    shownColumnWidth_ = width;
    return;
  }
  if (columnTo_ == width && columnMove_.isAnimating()) return;
  if (shownColumnWidth_ == width) return;
  columnFrom_ = shownColumnWidth_;
  columnTo_ = width;
  columnMove_.setValue(0);
  columnMove_.forward();
}

void SelectedVideoScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The parts' inputs again (the player's video height follows the width), then the layout.
  refresh();
}

// The page is set before refresh, which passes it to the section. The scroll manager drops its
// sticky flag here, since the new page has its own position.
void SelectedVideoScreen::jumpToPage(int index) {
  currentPage_ = index;
  scroll_.updateForTabChange();
  refresh();
}

void SelectedVideoScreen::handleTabSelection(int index) {
  // The recording's chat lives in its column (an overlay on narrow screens),
  // never on page 2: Ask AI opens the column in every layout.
  if (index == 2) {
    if (column_.isCollapsed()) toggleChat();
    return;
  }
  // A second tap on the open tab scrolls it to the top instead of switching.
  if (index == currentPage_) {
    scroll_.scrollToTop(index);
    return;
  }
  // Leaving the result page forgets the chosen result; going to page 3 keeps it, because that page
  // has nothing else to show.
  if (index != 3) templates_.setSelectedResult(std::nullopt, std::nullopt);
  jumpToPage(index);
}

// The result is selected before the jump, so that the refresh in jumpToPage already draws page 3
// with it. Tapping the chip that is open scrolls its result to the top.
void SelectedVideoScreen::handleResultChipTap(const QString& key, const QJsonObject& value) {
  if (currentPage_ == 3 && templates_.selectedResultKey() == key) {
    scroll_.scrollToTop(3);
    HapticFeedback::lightImpact();
    return;
  }
  templates_.setSelectedResult(key, value);
  jumpToPage(3);
  HapticFeedback::lightImpact();
}

// Works like a result chip, but without the haptic tap.
void SelectedVideoScreen::handleProcessingChipTap(const QString& key, const QJsonObject& value) {
  if (currentPage_ == 3 && templates_.selectedResultKey() == key) {
    scroll_.scrollToTop(3);
    return;
  }
  templates_.setSelectedResult(key, value);
  jumpToPage(3);
}

// The provider learns of the run first, then the template manager, and the chip's growing
// animation starts before the jump. The refresh in jumpToPage thus finds all three in place.
void SelectedVideoScreen::onTemplateProcessingStarted(const QString& templateId, const QString& title) {
  logger().info(QStringLiteral("🎬 Template processing started: %1, name: %2").arg(templateId, title));
  provider_.startTemplateProcessing(templateId, title);
  templates_.onTemplateProcessingStarted(templateId, title);
  animations_.startGrowingAnimation(templateId);
  logger().info(QStringLiteral("🎯 Set selected result: %1, tab index: 3").arg(templateId));
  jumpToPage(3);
  // Delayed, so that the new chip has been laid out and counts in the bar's extent when the bar
  // scrolls to its end.
  latestChip_ = Clock::current().singleShot(std::chrono::milliseconds(kLatestChipDelayMs), [this] {
    if (!disposed_) scroll_.scrollToLatestChip();
  });
}

// Handles three kinds of update. A streaming one selects the key as given and stays on the current
// page. A finished one is first matched to a stored response, and is ignored when none fits. Of
// the matched ones, those with switchToTab open page 3, while the rest just refresh, so that a
// completion in the background does not pull the user away.
void SelectedVideoScreen::onTemplateProcessingCompleted(const QString& keyOrId, const QJsonObject& result) {
  logger().info(QStringLiteral("🎯 Template processing update: ") + keyOrId);
  const auto scrollLater = [this] {
    latestChip_ = Clock::current().singleShot(std::chrono::milliseconds(kLatestChipDelayMs), [this] {
      if (!disposed_) scroll_.scrollToLatestChip();
    });
  };
  if (result.value(QStringLiteral("isStreaming")).toBool()) {
    logger().info(QStringLiteral("🌊 Streaming ID received: ") + keyOrId);
    templates_.setSelectedResult(keyOrId, result);
    refresh();
    scrollLater();
    return;
  }
  const auto found = DetailScreenRules::completionKey(provider_.postProcess().userPromptResponses, keyOrId);
  if (!found) return;
  logger().info(QStringLiteral("✅ Completion - updating to chip ID: ") + *found);
  templates_.setSelectedResult(*found, result);
  if (result.value(QStringLiteral("switchToTab")).toBool()) {
    logger().info(QStringLiteral("🔄 Switching to existing template tab"));
    jumpToPage(3);
    scrollLater();
    return;
  }
  refresh();
}

// Page 3 has no result left to show, so the selection is cleared and the transcript opened.
void SelectedVideoScreen::onLastTemplateDeleted() {
  templates_.setSelectedResult(std::nullopt, std::nullopt);
  jumpToPage(0);
}

// A choice by hand ends the automatic mode: a chat closed by the user is not reopened when the
// window grows wide.
void SelectedVideoScreen::toggleChat() {
  autoCollapsed_ = false;
  column_.toggle();
}

void SelectedVideoScreen::playerDragUpdate(qreal dy) {
  animations_.handleVerticalDragUpdate(args_.desktopLayout, player_->isFullScreen(), dy, height(),
                                       player_->isCollapsed(), [this](bool collapse) {
                                         // Audio stays collapsed and full screen stays open,
                                         // whatever the drag asks for.
                                         if (player_->isFullScreen() || audio_) return;
                                         player_->setPlayerCollapsed(collapse);
                                       });
}

// The flags work independently: keepOffset goes to the animations' own end handling, springBack
// starts the return to zero. A cancel from the content area passes true and false, so it starts no
// return.
void SelectedVideoScreen::endDrag(bool keepOffset, bool springBack) {
  animations_.handleVerticalDragEnd(keepOffset);
  if (springBack) animations_.animateDragOffsetToZero();
}

// False both when the provider is empty and when it holds another recording; callers need not tell
// these apart.
bool SelectedVideoScreen::holdsOwnFile() const { return provider_.file() && provider_.file()->id == args_.fileId; }

void SelectedVideoScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after another recording's screen used the shared holder (a
  // route pushed over this one): this screen loads its own recording again.
  if (firstLoad_ || disposed_ || holdsOwnFile()) return;
  logger().info(QStringLiteral("🔄 Reloading the recording after another screen: ") + args_.fileId);
  load();
}

// The title is taken by value, so that it survives the suspension. An empty result tells the
// toolbar that the name was not changed: it was blank, the provider held another recording, or the
// update failed.
QCoro::Task<std::optional<QString>> SelectedVideoScreen::renameFromToolbar(QString title) {
  // Never another recording's title: the holder may hold one while this screen waits to reload.
  if (!holdsOwnFile() || title.trimmed().isEmpty()) co_return std::nullopt;
  QPointer<SelectedVideoScreen> alive(this);
  auto renaming = provider_.updateTitle(title, [this, alive](const QString& id, const QString& t) {
    if (alive) renamed(id, t);
  });
  const bool ok = co_await renaming;
  co_return ok ? std::optional(title) : std::nullopt;
}

// The library keeps its own entry for the recording, which would otherwise go on showing the old
// name.
void SelectedVideoScreen::renamed(const QString& fileId, const QString& title) {
  if (library_) library_->updateFile(fileId, title);
}

// Undoes one thing at a time: full screen first, then a player dragged out of place, and the
// recording is closed only when neither applies.
void SelectedVideoScreen::backAction() {
  logger().info(QStringLiteral("🔙 Back button pressed"));
  if (library_ && library_->isFullScreen()) {
    library_->exitFullScreen();
  } else if (animations_.dragOffset() > 0) {
    animations_.animateDragOffsetToZero();
  } else {
    closeRoute();
  }
}

void SelectedVideoScreen::closeRoute() {
  // While the library is in full screen the route stays; leaving full screen is the close.
  if (library_ && library_->isFullScreen()) {
    library_->exitFullScreen();
    return;
  }
  // The queued call captures this copy and not the screen, which may be destroyed before the call
  // runs.
  QPointer<LibraryProvider> library = library_;
  if (args_.desktopLayout) {
    // Queued: the view being closed owns the button that was clicked.
    QMetaObject::invokeMethod(
        library.data(), [library] {
          if (library) library->setSelectedFileId(std::nullopt);
        },
        Qt::QueuedConnection);
    return;
  }
  // Outside the desktop layout the screen does not remove itself; the handler connected in
  // pushOnRoot pops it.
  emit closeRequested();
}

// Tells whether Esc belongs to this screen. A hidden screen, such as one lying under a pushed
// route, declines, so stacked screens do not all react to one key press. Text fields, spin boxes,
// popups and modal widgets keep Esc for themselves.
bool SelectedVideoScreen::escapeGoesBack() const {
  if (!isVisible()) return false;
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
      qobject_cast<QAbstractSpinBox*>(focus)) {
    return false;
  }
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  // A dialog or sheet over the window takes its own Esc.
  for (const DesktopModal* modal : window()->findChildren<DesktopModal*>()) {
    if (modal->isVisible()) return false;
  }
  for (const DialogRoute* route : window()->findChildren<DialogRoute*>()) {
    if (route->isVisible() && !route->isClosed()) return false;
  }
  // With no focus at all the screen takes the key; focus in another window leaves it to that
  // window.
  return !focus || focus->window() == window();
}

bool SelectedVideoScreen::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the key press for the native window as well as for the focused widget.
  // isWidgetType lets the first pass, so that one press goes back one step.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      watched->isWidgetType() && escapeGoesBack()) {
    logger().info(QStringLiteral("🔙 System back button pressed"));
    // Queued, because going back can delete the screen while its own event filter is still
    // running. Returning true keeps the key from the focused widget and its parents.
    QMetaObject::invokeMethod(this, [this] { backAction(); }, Qt::QueuedConnection);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The mouse's back button takes the same steps as Esc, without the focus and dialog checks.
void SelectedVideoScreen::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton) {
    backAction();
    return;
  }
  QWidget::mousePressEvent(event);
}

// Fills the areas that no child covers, also while the column or the overlay is moving.
void SelectedVideoScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
