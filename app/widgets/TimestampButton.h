#pragma once

#include "widgets/ColorTransition.h"

#include <QAbstractButton>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// A time stamp in a transcript, a chapter or a chat answer; a click reports
// its time so the player can seek there.
class TimestampButton : public QAbstractButton {
  Q_OBJECT

 public:
  using Duration = std::chrono::milliseconds;

  explicit TimestampButton(const QString& timestamp, std::function<void(Duration)> onTap = {},
                           QWidget* parent = nullptr);

  void setTimestamp(const QString& timestamp);
  // Reported on a click instead of the time read from the text.
  void setDuration(std::optional<Duration> duration);
  void setActive(bool active);
  void setShowIconOnly(bool iconOnly);
  void setOnTap(std::function<void(Duration)> onTap) { onTap_ = std::move(onTap); }

  QString timestamp() const { return timestamp_; }
  bool isActive() const { return active_; }
  bool isPressed() const { return pressed_; }
  // The time a click reports.
  Duration tapDuration() const;

  // Without brackets and white space.
  static QString cleaned(const QString& timestamp);
  // "HH:MM:SS" with hours, else "MM:SS"; other shapes stay as cleaned.
  static QString displayText(const QString& timestamp);
  static Duration parseDuration(const QString& timestamp);

  // What the button shows for its state.
  QColor targetBackground() const;
  QColor targetForeground() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh(bool animated);

  QString timestamp_;
  std::optional<Duration> duration_;
  bool active_ = false;
  bool iconOnly_ = false;
  bool pressed_ = false;
  std::function<void(Duration)> onTap_;
  ColorTransition background_;
  ColorTransition foreground_;
};

}  // namespace app
