/*
 * Connects the detail view's player interfaces to the shared player classes. The adapter forwards
 * loading and seeking to its manager and passes the manager's events back through optional
 * callbacks and the changed signal. The view keeps the last properties and translates them,
 * together with its own size, into the inputs of the player widget.
 */
#include "features/detail/PlayerManagerAdapter.h"

#include "features/player/VideoController.h"
#include "features/player/VideoPlayerWidget.h"

#include <QResizeEvent>

#include <chrono>

namespace app {

PlayerManagerAdapter::PlayerManagerAdapter(Callbacks callbacks, QObject* parent)
    : DetailPlayer(parent),
      callbacks_(std::move(callbacks)),
      manager_(
          [this](VideoController*) {
            if (callbacks_.onControllerReady) callbacks_.onControllerReady();
          },
          [this](bool playing) {
            if (callbacks_.onPlayingChanged) callbacks_.onPlayingChanged(playing);
          },
          this) {
  connect(&manager_, &VideoPlayerManager::changed, this, &DetailPlayer::changed);
}

void PlayerManagerAdapter::initializeController(const QString& url, const QString& title) {
  manager_.initializeController(url, title);
}

QCoro::Task<> PlayerManagerAdapter::seekTo(qint64 positionMs) {
  // The seek is only requested: the task completes right away, so awaiting it does not mean the
  // position has been reached.
  manager_.seekTo(std::chrono::milliseconds(positionMs));
  co_return;
}

double PlayerManagerAdapter::aspectRatio() const {
  const VideoController* controller = manager_.videoController();
  if (!controller || !controller->value().initialized) return 0;
  const QSize size = controller->value().size;
  // A 1920 by 1080 video gives about 1.78; 0 stands for a size not known yet and avoids a division
  // by zero.
  return size.width() > 0 && size.height() > 0 ? double(size.width()) / size.height() : 0;
}

std::optional<bool> PlayerManagerAdapter::hasVideo() const {
  const VideoController* controller = manager_.videoController();
  // Empty means not known, which callers must keep apart from false.
  return controller ? controller->value().hasVideo : std::nullopt;
}

PlayerAreaView::PlayerAreaView(VideoPlayerManager& manager, LibraryProvider* library, SelectedVideoProvider* selected,
                               QWidget* parent)
    : DetailPlayerView(parent), area_(new VideoPlayerWidget(manager, library, selected, this)) {
  setObjectName(QStringLiteral("detailPlayerView"));
}

void PlayerAreaView::setProps(const DetailPlayerViewProps& props) {
  props_ = props;
  apply();
}

void PlayerAreaView::resizeEvent(QResizeEvent* event) {
  DetailPlayerView::resizeEvent(event);
  // The inputs carry the widget's size, so the stored properties are applied again after a resize.
  apply();
}

void PlayerAreaView::apply() {
  VideoPlayerInputs in;
  in.url = props_.mediaUrl;
  in.thumbUrl = props_.thumbnailUrl;
  in.dragOffset = props_.dragOffset;
  in.onClose = props_.onClose;
  in.onVerticalDragUpdate = props_.onDragUpdate;
  // Adapts the signature by dropping the number, and holds its own copy of the callback,
  // independent of later changes to props_.
  in.onVerticalDragEnd = [end = props_.onDragEnd](double) {
    if (end) end();
  };
  in.onVerticalDragCancel = props_.onDragCancel;
  in.availableWidth = width();
  // A height of 0 or less means none was given, and the widget's own height is used.
  in.availableHeight = props_.height > 0 ? props_.height : height();
  in.topOffset = props_.topInset;
  in.isAudio = props_.audio;
  in.isDesktopLayout = props_.desktopLayout;
  in.showCloseControls = !props_.desktopLayout;
  in.videoHeight = props_.videoHeight;
  in.isPlayerCollapsed = props_.collapsed;
  in.isFullScreen = props_.fullScreen;
  in.fillsSlot = props_.fullScreen;
  in.onRetry = props_.onRetry;
  in.hasConnectionError = props_.failed;
  area_->setInputs(std::move(in));
}

}  // namespace app
