#pragma once

#include "services/models/File.h"
#include "services/models/Word.h"
#include "widgets/AnimationController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class LibraryProvider;
class MediaPlayer;
class SelectedVideoProvider;
class VideoPlayerManager;

// What the detail screen gives the player area on every layout.
struct VideoPlayerInputs {
  QString url;
  QString thumbUrl;
  double dragOffset = 0;  // the screen's vertical drag: rounds the top corners
  std::function<void()> onClose;
  std::function<void(double dy)> onVerticalDragUpdate;
  std::function<void(double velocity)> onVerticalDragEnd;
  std::function<void()> onVerticalDragCancel;
  double availableWidth = 0;
  double availableHeight = 0;
  double topOffset = 0;
  bool isAudio = false;
  bool isDesktopLayout = false;
  bool showCloseControls = false;
  std::optional<double> videoHeight;
  bool isPlayerCollapsed = false;  // the manager's
  bool isFullScreen = false;       // the manager's
  // A desktop slot the player fills: laid out as full screen whatever the
  // manager says.
  bool fillsSlot = false;
  std::function<void()> onRetry;
  bool hasConnectionError = false;
  // A container the player cannot play: its unsupported form with this text, no loading.
  std::optional<QString> unsupportedMessage;
};

// The detail screen's player area: places the media player with the height,
// top edge, corners, background and scale that the collapsed, audio and
// full-screen states ask for, animating 300 ms (ease-out cubic) only in the
// update where one of those flags changed; wires the player to the manager
// (positions, seeks, collapse, full screen, load failure); and shows an
// inline "Connection Error" in its place when the recording's load failed.
//
// The embedder makes it a child of the area the player lives in (its
// geometry is set here, in the parent's coordinates) and calls setInputs()
// on every layout; it also follows the manager and the library on its own.
// Thread: UI.
class VideoPlayerWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 300;
  static constexpr double kCollapsedExtra = 72;
  static constexpr double kMaxRadius = 24;

  // `library` (full-screen presentation) and `selected` (the collapse guard)
  // may be null.
  VideoPlayerWidget(VideoPlayerManager& manager, LibraryProvider* library, SelectedVideoProvider* selected,
                    QWidget* parent = nullptr);
  ~VideoPlayerWidget() override;

  void setInputs(VideoPlayerInputs inputs);
  // Where captions read the open recording's timed words (the transcript's
  // words); kept for every player this area makes.
  void setCaptionWordsSource(std::function<QList<Word>()> source);
  const VideoPlayerInputs& inputs() const { return inputs_; }

  // The layout rules, for the inputs given.
  static bool collapsedOrAudio(const VideoPlayerInputs& in) { return in.isPlayerCollapsed || in.isAudio; }
  static double calculateHeight(const VideoPlayerInputs& in);
  static double calculateVideoHeight(double availableWidth, double availableHeight);
  static double calculateTopPosition(const VideoPlayerInputs& in);
  static double calculateCurrentBorderRadius(const VideoPlayerInputs& in);
  static double calculateScale(const VideoPlayerInputs& in);
  // The collapse guard: with the open recording loaded, an expand request
  // of an audio recording (by the screen or by the file) is ignored.
  static bool collapseRequestAllowed(bool collapsed, bool isAudio, const std::optional<File>& openFile);
  bool acceptsCollapseRequest(bool collapsed) const;

  // Where the area lies now (the animation's current frame) and will lie.
  QRectF targetRect() const;
  double currentRadius() const { return radius_; }
  int animationDurationMs() const { return animationMs_; }
  bool isAnimating() const { return animation_.isAnimating(); }
  MediaPlayer* mediaPlayer() const { return player_; }
  bool showsConnectionError() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(bool flagsChanged);
  void applyFrame();
  bool fullScreen() const;

  VideoPlayerManager& manager_;
  QPointer<LibraryProvider> library_;
  QPointer<SelectedVideoProvider> selected_;
  VideoPlayerInputs inputs_;
  bool haveInputs_ = false;
  std::function<QList<Word>()> wordsSource_;
  MediaPlayer* player_ = nullptr;
  struct ManagerShape {
    const void* controller = nullptr;
    bool collapsed = false;
    bool fullScreen = false;
    std::optional<QString> loadError;
    friend bool operator==(const ManagerShape&, const ManagerShape&) = default;
  };
  ManagerShape managerShape_;
  QWidget* connectionError_ = nullptr;
  AnimationController animation_{kAnimationMs};
  int animationMs_ = 0;
  QRectF from_, to_;
  double radiusFrom_ = 0, radiusTo_ = 0, radius_ = 0;
};

}  // namespace app
