#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace runner {

class HUDActionButton;
class HUDControlButton;
class HUDMenuButton;

// The content of the calendar event panel: a dark card with the meeting
// service's icon, the title (two lines at most) and time range, the menu,
// and, under the pointer only, the close control and the two join-and-record
// buttons. Decisions are plain methods. Thread: main thread.
class CalendarEventHUDView : public QWidget {
 public:
  explicit CalendarEventHUDView(QWidget* parent = nullptr);
  ~CalendarEventHUDView() override;

  void setEvent(const QString& title, const QString& timeRange, const std::optional<QString>& platform);

  std::function<void()> onJoinMeeting;
  std::function<void()> onJoinAndRecordScreen;
  std::function<void()> onJoinAndRecordAudio;
  std::function<void()> onOpenApp;
  std::function<void()> onDismiss;
  std::function<void()> onOpenSettings;
  // Told when the pointer comes or goes (the countdown pauses under it).
  std::function<void(bool hovering)> onHoverChanged;

  // The image shown for `platform`, matched in any letter case: a platform's
  // own, else "AppIcon"; empty when not even that exists (the video symbol).
  static QString iconName(const std::optional<QString>& platform);
  static QString platformImageName(const std::optional<QString>& platform);
  // "Upcoming Meeting" for an empty title.
  QString shownTitle() const;
  const QString& timeRange() const { return timeRange_; }
  // The smallest panel that holds the content: at least 400 × 130.
  QSize fittingPanelSize() const;

  void setHovering(bool hovering);
  bool isHovering() const { return hovering_; }
  HUDMenuButton& menuButton() const { return *menu_; }
  HUDControlButton& closeButton() const { return *close_; }
  HUDActionButton& recordScreenButton() const { return *recordScreen_; }
  HUDActionButton& recordAudioButton() const { return *recordAudio_; }
  QRectF cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void placeControls();
  QRectF titleRect() const;
  qreal headerHeight() const;

  QString title_;
  QString timeRange_;
  std::optional<QString> platform_;
  bool hovering_ = false;
  HUDMenuButton* menu_;
  HUDControlButton* close_;
  HUDActionButton* recordScreen_;
  HUDActionButton* recordAudio_;
};

}  // namespace runner
