#pragma once

#include <QAbstractButton>

#include <optional>

namespace app {

// The video page's "Continue": a pill whose lighter fill grows from the left
// with the video's progress (none: no fill). Thread: UI.
class OnboardingProgressButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit OnboardingProgressButton(QWidget* parent = nullptr);

  void setProgress(std::optional<double> progress);
  std::optional<double> progress() const { return progress_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> progress_;
};

}  // namespace app
