#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace app {

class TimestampButton;

// The user's question on the right: selectable text whose times and
// {{TIMESTAMP:…}} markers are time controls that seek the player.
// UI thread only.
class ChatQuestionBubble : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPadH = 12;
  static constexpr int kPadV = 8;
  static constexpr int kRadius = 16;

  ChatQuestionBubble(const QString& question, std::function<void(std::chrono::milliseconds)> onSeek,
                     QWidget* parent = nullptr);

  // The widest the bubble may be in a view `viewWidth` wide.
  static int maxWidth(int viewWidth);
  void setViewWidth(int viewWidth);

  QList<TimestampButton*> timeControls() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  QWidget* bubble_ = nullptr;
};

}  // namespace app
