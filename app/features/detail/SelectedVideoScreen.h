#pragma once

#include "features/detail/AnimationManager.h"
#include "features/detail/DetailPlayer.h"
#include "features/detail/DetailScreenSlots.h"
#include "features/detail/ScrollManager.h"
#include "features/library/desktop/SidebarResizeState.h"
#include "features/templates/TemplateManager.h"
#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace app {

class ApiClient;
class ContentAreaWidget;
class DetailChat;
class DetailPlayerView;
class DetailSection;
class LibraryProvider;
class MacOsFloatingControls;
class MacOsVideoToolbar;
class MediaMeta;
class Preferences;
class ProgressRing;
class ResizeHandle;
class SelectedVideoProvider;

// The view of one recording: the player, the content pages with the chip
// bar and header, the chat in a right-hand column (an overlay on narrow
// screens), the toolbar in the desktop layout, and the full-screen layer.
// It drives the app-wide SelectedVideoProvider, reads LibraryProvider's
// full-screen flag, and follows both in place: a notification updates the
// views it has, it never builds new ones. UI thread only.
class SelectedVideoScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kChatWidthKey = "ask_ai_column_width";
  static constexpr const char* kChatCollapsedKey = "ask_ai_column_collapsed";
  static constexpr int kColumnMoveMs = 250;
  static constexpr int kOverlaySlideMs = 300;
  static constexpr int kSecondSeekMs = 200;
  static constexpr int kLatestChipDelayMs = 100;
  static constexpr int kStatusLogDelayMs = 2000;
  static constexpr qreal kCollapsedPlayerBand = 72;

  struct Args {
    QString fileId;
    std::optional<File> initialFile;
    std::optional<qint64> initialTimestamp;  // whole seconds; only above 0 counts
    bool desktopLayout = true;
    bool pointerOver = true;
  };
  struct Services {
    SelectedVideoProvider& provider;
    LibraryProvider& library;
    const DetailScreenSlots& parts;  // every entry filled
    Preferences& preferences;  // the chat column's width and collapsed state
    ApiClient& api;            // the title and speaker renames
  };
  // The chat column's preferences and limits.
  static SidebarResizeState::Config chatColumn();
  // The desktop content panel's recording view: this screen in the desktop layout.
  static std::function<QWidget*(const QString& fileId, const std::optional<File>& file,
                                std::optional<qint64> initialTimestamp)>
  desktopView(SelectedVideoProvider& provider, LibraryProvider& library, DetailScreenSlots parts,
              Preferences& preferences, ApiClient& api);
  // Opens a recording as this screen pushed on the root navigator, with no
  // start time and not in the desktop layout (the chips under an answer).
  static std::function<void(const QString& fileId, const std::optional<File>& file)> pushOnRoot(
      SelectedVideoProvider& provider, LibraryProvider& library, DetailScreenSlots parts, Preferences& preferences,
      ApiClient& api);

  SelectedVideoScreen(Args args, Services services, QWidget* parent = nullptr);
  ~SelectedVideoScreen() override;

  // --- what tests and the shell read ---
  const Args& args() const { return args_; }
  int currentPage() const { return currentPage_; }
  bool isAudioRecording() const { return audio_; }
  bool isChatCollapsed() const { return column_.isCollapsed(); }
  bool isAutoCollapsed() const { return autoCollapsed_; }
  double chatWidth() const { return column_.sidebarWidth(); }
  bool showsChatBeside() const;
  bool showsChatOverlay() const;
  bool showsLoading() const;
  bool showsFullScreenLayer() const;
  qreal videoHeight() const;
  SidebarResizeState& column() { return column_; }
  AnimationManager& animations() { return animations_; }
  ScrollManager& scroll() { return scroll_; }
  TemplateManager& templates() { return templates_; }
  DetailPlayer& player() { return *player_; }
  MacOsVideoToolbar* toolbar() const { return toolbar_; }
  MediaMeta* header() const { return header_; }
  DetailSection* section() const { return section_; }
  DetailChat* chat() const { return chat_; }
  DetailPlayerView* playerView() const { return playerView_; }
  MacOsFloatingControls* floatingControls() const { return floating_; }
  ResizeHandle* chatHandle() const { return handle_; }
  int playerPreparations() const { return preparations_; }

  // --- the handlers the screen gives its parts ---
  void handleTabSelection(int index);
  void handleResultChipTap(const QString& key, const QJsonObject& value);
  void handleProcessingChipTap(const QString& key, const QJsonObject& value);
  void onTemplateProcessingStarted(const QString& templateId, const QString& title);
  void onTemplateProcessingCompleted(const QString& keyOrId, const QJsonObject& result);
  void onLastTemplateDeleted();
  void toggleChat();
  void backAction();

 signals:
  // Outside the desktop layout: the route asks to be closed.
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> load();
  void preparePlayer(const File& file);
  void onControllerReady();
  void logProcessingStatus();
  void restorePreferences();
  void refresh();
  void playerChanged();
  void retry();
  void relayout();
  void afterLayout();
  void animateColumnTo(qreal width, bool animated);
  void jumpToPage(int index);
  void closeRoute();
  void playerDragUpdate(qreal dy);
  void endDrag(bool keepOffset, bool springBack);
  QCoro::Task<std::optional<QString>> renameFromToolbar(QString title);
  void renamed(const QString& fileId, const QString& title);
  bool escapeGoesBack() const;
  bool holdsOwnFile() const;

  Args args_;
  SelectedVideoProvider& provider_;
  QPointer<LibraryProvider> library_;
  DetailScreenSlots parts_;
  FileSystemService files_;
  SidebarResizeState column_;
  AnimationManager animations_;
  ScrollManager scroll_;
  TemplateManager templates_;
  std::unique_ptr<DetailPlayer> player_;

  int currentPage_ = 0;
  bool autoCollapsed_ = false;
  bool firstLoad_ = true;
  qreal lastLayoutWidth_ = 0;
  bool audio_ = false;
  bool promptFocused_ = false;
  bool prepared_ = false;
  int preparations_ = 0;
  bool disposed_ = false;
  bool suggestionsWarned_ = false;
  QString preparedUrl_;  // the media the manager was given
  struct PlayerShape {
    const void* controller = nullptr;
    const void* position = nullptr;
    bool collapsed = false;
    bool fullScreen = false;
    bool audioOnly = false;
    double aspectRatio = 0;
    friend bool operator==(const PlayerShape&, const PlayerShape&) = default;
  };
  PlayerShape playerShape_;

  MacOsVideoToolbar* toolbar_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* page_ = nullptr;
  ContentAreaWidget* content_ = nullptr;
  MediaMeta* header_ = nullptr;
  DetailSection* section_ = nullptr;
  DetailPlayerView* playerView_ = nullptr;
  DetailChat* chat_ = nullptr;
  ResizeHandle* handle_ = nullptr;
  QWidget* fullScreen_ = nullptr;
  MacOsFloatingControls* floating_ = nullptr;

  qreal shownColumnWidth_ = 0;
  qreal columnFrom_ = 0;
  qreal columnTo_ = 0;
  AnimationController columnMove_;
  AnimationController overlaySlide_;
  ClockTimer secondSeek_;
  ClockTimer latestChip_;
  ClockTimer statusLog_;
};

}  // namespace app
