#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class MediaPlayerState;

// A failed load: the connection-error layout when the message names a
// network failure (compact in the desktop layout), else the plain layout
// with the message itself; "Try Again" only when the owner gave a retry.
class ErrorForm : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorForm(MediaPlayerState& state, QWidget* parent = nullptr);

  void refresh();
  // The lower-cased message names a connection error, a socket, a time-out…
  static bool isConnectionError(const QString& message);
  bool showsConnectionLayout() const { return connection_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  MediaPlayerState& state_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* text_;
  QPushButton* retry_;
  bool connection_ = false;
};

}  // namespace app
