#pragma once

#include "services/models/CloneShareResult.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace app {

class DialogRoute;

class CloneShareService;
class ProgressRing;

// The body of the "Clone Share Import" dialog: runs the import when first
// shown (and on Retry) and shows its outcome; after a success it closes its
// route 1500 ms later with the result. UI thread.
class CloneShareScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDismissDelayMs = 1500;
  static constexpr int kEntranceMs = 200;

  // `service` is never null; `refreshLibrary` runs after a success, without waiting.
  CloneShareScreen(QString token, std::shared_ptr<CloneShareService> service, std::function<void()> refreshLibrary,
                   QWidget* parent = nullptr);
  ~CloneShareScreen() override;

  bool isLoading() const { return loading_; }
  const std::optional<CloneShareResult>& result() const { return result_; }
  QString titleText() const;
  QString messageText() const;
  QPushButton* doneButton() const { return done_; }
  QPushButton* retryButton() const { return retry_; }
  qreal entranceValue() const { return entrance_.value(); }
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> importFile();
  void render();
  void applyTheme();
  void scheduleDismiss();

  QString token_;
  std::shared_ptr<CloneShareService> service_;
  std::function<void()> refreshLibrary_;
  bool started_ = false;
  bool loading_ = true;
  std::optional<CloneShareResult> result_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ClockTimer dismiss_;
  AnimationController entrance_{kEntranceMs};

  QWidget* card_ = nullptr;
  QWidget* badge_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* done_ = nullptr;
  QPushButton* retry_ = nullptr;
};

struct CloneShareDialogOptions {
  std::shared_ptr<CloneShareService> service;  // the import's client; none: the dialog does not open
  std::function<void()> refreshLibrary;
  // Told the dialog's route once it is open (so that a later link can close it).
  std::function<void(DialogRoute*)> opened;
};

// Opens the dialog over `context`'s window on a 54 % black barrier that a
// click does not dismiss. Completes with the result when the import
// succeeded and the dialog closed itself; with none when the user closed it.
QCoro::Task<std::optional<CloneShareResult>> showCloneShareDialog(QWidget* context, QString token,
                                                                  CloneShareDialogOptions options = {});

}  // namespace app
