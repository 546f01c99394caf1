#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "features/chat/ChatTimestampLinks.h"
#include "utils/Clock.h"
#include "widgets/AnimationController.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QToolButton;

namespace app {

class StreamingMarkdownBody;

// One answer of the recording chat on the left: its Markdown with every
// cited time as a " ↗ " link; a tap on a time link hands the target to the
// chat, other links do nothing. While the pointer is over a finished answer
// a copy icon fades in; it copies the text as received. While an answer
// streams, the link rewrites pass only the lines that are new and the view
// renders again only its open end. UI thread only.
class ChatAnswerBubble : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 200;
  // While an answer streams its Markdown is handed on at most this often;
  // the last piece always shows once the answer is complete.
  static constexpr int kStreamRenderMs = 34;

  ChatAnswerBubble(QJsonObject message, bool streaming, std::function<void(const QString& target)> onTimestampTap,
                   QWidget* parent = nullptr);

  // A streamed answer grows in place.
  void setMessage(QJsonObject message, bool streaming);
  // The streaming answer's whole text so far: only its new tail is copied.
  void setStreamingText(const QString& soFar);
  // The answer's stream broke: the text is what came, and says so.
  bool isCut() const { return cut_; }
  static constexpr const char* kCutNote = "This answer was cut off.";
  // How often the Markdown was handed on (renders of the body are fewer or equal).
  int pushCount() const { return pushes_; }

  const QString& text() const { return text_; }  // as received
  QString shownMarkdown() const;
  // What the view was handed.
  QString renderedMarkdown() const;
  bool showsCopyIcon() const;
  qreal copyIconTarget() const;
  qreal copyIconOpacity() const { return fade_.value(); }
  StreamingMarkdownBody* body() const { return body_; }
  void copy();
  void setHovered(bool hovered);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh();
  void push();
  StreamingMarkdownBody* makeBody();

  void take(const QJsonObject& message);
  void render(bool streaming);

  QString text_;
  bool cut_ = false;
  QWidget* cutNote_ = nullptr;
  bool streaming_ = false;
  bool hovered_ = false;
  std::function<void(const QString&)> onTimestampTap_;
  StreamingMarkdownBody* body_ = nullptr;
  GrowingPass shown_{&ChatTimestampLinks::processTimestampLinks};
  QToolButton* copyButton_ = nullptr;
  QGraphicsOpacityEffect* copyOpacity_ = nullptr;
  AnimationController fade_{kFadeMs};
  ClockTimer pending_;
  qint64 lastPushMs_ = -1;
  int pushes_ = 0;
};

}  // namespace app
