#pragma once

#include "features/desktop_integration/UpdateInfo.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class DesktopModalActionButton;
class DesktopModalCancelButton;
class UrlLauncher;

// The update prompt: a small card in the window's bottom-left corner over a
// clear barrier, "New update available (<version>)" with "Later" and
// "Update". A required update (below the minimum) has no "Later" and the
// barrier does not close it. The widget covers the whole window; only the
// card is drawn.
class UpdateNotificationDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 16;
  static constexpr int kMaxWidth = 380;

  struct Actions {
    bool direct = false;  // direct install: "Update" asks the in-app updater
    // The in-app updater's check; empty: a ManualUpdateCheck with toasts.
    std::function<QCoro::Task<>()> checkForUpdates;
    UrlLauncher* browser = nullptr;  // store install; none: the page cannot open (an error notice)
  };

  // Shows the prompt over `context`'s window; ends when it closes.
  static QCoro::Task<> show(QWidget* context, UpdateInfo info, Actions actions);

  UpdateNotificationDialog(UpdateInfo info, Actions actions, QWidget* parent = nullptr);

  const UpdateInfo& info() const { return info_; }
  QString headline() const;
  bool showsLater() const { return !info_.belowMinimum; }
  bool showsRequired() const { return info_.belowMinimum; }
  bool closesOnBarrier() const { return !info_.belowMinimum; }
  // Where the card sits in a window of `size`.
  static QRect cardGeometry(const QSize& window, int cardHeight);
  QWidget* card() const { return card_; }

  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> handleUpdatePressed();
  void placeCard();
  void applyTheme();

  UpdateInfo info_;
  Actions actions_;
  QWidget* card_;
  QLabel* headline_;
  QLabel* required_ = nullptr;
  QLabel* icon_;
  DesktopModalCancelButton* later_ = nullptr;
  DesktopModalActionButton* update_;
};

}  // namespace app
