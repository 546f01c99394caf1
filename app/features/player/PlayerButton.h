#pragma once

#include "features/player/PlayerIcon.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// A button of the player's controls: an icon on a dark round or capsule
// backing (or on nothing), at full or faded strength; the click cursor
// shows over it. Thread: UI.
class PlayerButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Backing { none, round, capsule };

  PlayerButton(const QString& objectName, PlayerIcon icon, int size, std::function<void()> onClick,
               QWidget* parent = nullptr);

  void setIcon(PlayerIcon icon);
  PlayerIcon icon() const { return icon_; }
  void setBacking(Backing backing);
  void setColor(const QColor& color);
  void setFaded(bool faded);
  bool isFaded() const { return faded_; }
  // Drawn this many times its size (the hovered centre button).
  void setScale(qreal scale);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PlayerIcon icon_;
  int size_;
  Backing backing_ = Backing::none;
  QColor color_ = Qt::white;
  bool faded_ = false;
  qreal scale_ = 1.0;
};

}  // namespace app
