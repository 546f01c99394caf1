#pragma once

#include "features/detail/DetailPlayer.h"
#include "utils/ClockTimer.h"

class QPushButton;

namespace app {

// The detail player until the player feature installs its own: it keeps the
// manager's flags (audio by URL, collapse, a 16:9 "controller" once
// initialised) and plays nothing.
class StandInPlayer : public DetailPlayer {
  Q_OBJECT

 public:
  explicit StandInPlayer(Callbacks callbacks, QObject* parent = nullptr);

  void initializeController(const QString& url, const QString& title) override;
  void setPlayerCollapsed(bool collapsed) override;
  QCoro::Task<> seekTo(qint64 positionMs) override;
  void dispose() override;

  bool isAudioOnly() const override { return audioOnly_; }
  bool isCollapsed() const override { return collapsed_; }
  bool isFullScreen() const override { return false; }
  bool hasVideoController() const override { return controller_; }
  double aspectRatio() const override { return controller_ ? 16.0 / 9.0 : 0.0; }

  static bool isAudioUrl(const QString& url);
  const QString& url() const { return url_; }
  qint64 position() const { return positionMs_; }

 private:
  Callbacks callbacks_;
  QString url_;
  bool audioOnly_ = false;
  bool collapsed_ = false;
  bool controller_ = false;
  qint64 positionMs_ = 0;
  ClockTimer ready_;
};

// Its player area: a dark band with the title, a collapsed bar, or the
// failure view with "Try Again".
class StandInPlayerView : public DetailPlayerView {
  Q_OBJECT

 public:
  explicit StandInPlayerView(QWidget* parent = nullptr);
  void setProps(const DetailPlayerViewProps& props) override;
  const DetailPlayerViewProps& props() const { return props_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DetailPlayerViewProps props_;
  QPushButton* retry_;
  class IconButton* close_;
};

}  // namespace app
