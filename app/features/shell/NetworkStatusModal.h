#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class DesktopModalActionButton;
class NetworkStatusService;

// The blocking outage overlay: a dark barrier that takes every pointer
// event, with a card that names the outage and offers "Retry".
class NetworkStatusModal : public QWidget {
  Q_OBJECT

 public:
  NetworkStatusModal(NetworkStatusService& network, std::function<void()> onRetry, QWidget* parent = nullptr);

  QString title() const;
  QString message() const;
  bool isRetryBusy() const;
  QRect cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void retry();

  NetworkStatusService& network_;
  std::function<void()> onRetry_;
  QWidget* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  DesktopModalActionButton* retry_ = nullptr;
};

}  // namespace app
