#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class PositionNotifier;
class VideoController;

// What the detail screen asks of its player: the operations of the player
// manager that the player feature implements (and installs through
// DetailScreenSlots). Notifies with changed() after each change of its flags.
class DetailPlayer : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void()> onControllerReady;  // a video controller was initialised
    std::function<void(bool playing)> onPlayingChanged;
  };

  using QObject::QObject;
  ~DetailPlayer() override = default;

  // Resets the player to this media; an audio URL (".mp3", ".m4a", ".wav",
  // ".aac") gets no video controller and stays collapsed.
  virtual void initializeController(const QString& url, const QString& title) = 0;
  // An audio-only player cannot be expanded.
  virtual void setPlayerCollapsed(bool collapsed) = 0;
  virtual QCoro::Task<> seekTo(qint64 positionMs) = 0;
  virtual void dispose() = 0;

  virtual bool isAudioOnly() const = 0;
  virtual bool isCollapsed() const = 0;
  virtual bool isFullScreen() const = 0;
  virtual bool hasVideoController() const = 0;
  // Width over height of an initialised video; 0 otherwise.
  virtual double aspectRatio() const = 0;
  // Whether the loaded media has a picture; none until the player knows.
  virtual std::optional<bool> hasVideo() const { return std::nullopt; }
  // What the transcript and chapters follow: the video controller while
  // there is one, else the position holder. None from players without them.
  virtual VideoController* videoController() const { return nullptr; }
  virtual PositionNotifier* positionNotifier() { return nullptr; }

 signals:
  void changed();
};

// What the screen hands the player area (the player feature's view).
struct DetailPlayerViewProps {
  QString mediaUrl;
  QString thumbnailUrl;
  qreal dragOffset = 0;
  std::function<void()> onClose;
  std::function<void(qreal dy)> onDragUpdate;
  std::function<void()> onDragEnd;
  std::function<void()> onDragCancel;
  qreal width = 0;
  qreal height = 0;
  qreal topInset = 0;
  bool audio = false;
  bool desktopLayout = true;
  bool pointerOver = true;
  qreal videoHeight = 0;
  bool collapsed = false;
  bool fullScreen = false;
  std::function<void()> onRetry;
  bool failed = false;
  QString title;  // for stand-ins that have nothing else to show
};

class DetailPlayerView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void setProps(const DetailPlayerViewProps& props) = 0;
};

}  // namespace app
