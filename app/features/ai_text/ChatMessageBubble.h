#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace app {

class StreamingMarkdownBody;
class TypingIndicator;

// One message of a conversation: the user's own in a filled bubble on the
// right, as plain text; an answer on the left as Markdown with its time
// stamps and citations shown as small "↗" links, typing dots while it
// streams, and an action row (copy, the sources view) that shows while the
// pointer is over a finished answer. A finished answer that failed says so
// under its text, as every answer view does. A long press copies as well. The
// bubble gives links no meaning: a tap hands the target to the owner.
// UI thread only.
class ChatMessageBubble : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 200;
  static constexpr int kLongPressMs = 500;

  struct Message {
    QString role;  // "user", or the answer's role
    QString content;
    bool cut = false;  // the stream broke: the text is not whole
    QString failure;   // what went wrong, said under a cut or empty finished answer
  };
  struct Args {
    Message message;
    bool streaming = false;
    std::function<void(const QString& target)> onLinkTap;
    QWidget* sourcesView = nullptr;       // taken; shown in the action row
    QWidget* expandedSources = nullptr;   // taken; shown last
  };

  explicit ChatMessageBubble(Args args, QWidget* parent = nullptr);
  ~ChatMessageBubble() override;

  // A streamed answer grows in place.
  void setMessage(const Message& message, bool streaming);
  // The sources view and its expanded part for an answer that streamed
  // without them (taken); an answer that has its own keeps those.
  void setSources(QWidget* sourcesView, QWidget* expandedSources);

  // --- what tests read ---
  bool isUser() const { return args_.message.role == QLatin1String("user"); }
  bool isHovered() const { return hovered_; }
  bool showsTypingIndicator() const;
  bool showsBody() const;
  bool showsCopyIcon() const;
  bool showsActionRow() const;
  // Under a finished answer that is cut or empty, what happened; else empty.
  QString shownNote() const;
  // Where the row's opacity is going, and where it is.
  qreal actionRowTarget() const;
  qreal actionRowOpacity() const { return fade_.value(); }
  // The Markdown handed to the view (links rewritten).
  QString shownMarkdown() const;
  // What a copy puts on the clipboard.
  QString copyText() const;
  StreamingMarkdownBody* body() const { return body_; }
  void copy();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void refresh();
  void setHovered(bool hovered);
  void animateRow();
  void startLongPress();
  void styleNote();

  Args args_;
  GrowingPass shown_{&AnswerLinks::rewriteAnswerLinks};
  bool hovered_ = false;
  QLabel* userText_ = nullptr;
  QWidget* userBubble_ = nullptr;
  StreamingMarkdownBody* body_ = nullptr;
  TypingIndicator* typing_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* actionRow_ = nullptr;
  QHBoxLayout* actionRowLayout_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QGraphicsOpacityEffect* rowOpacity_ = nullptr;
  AnimationController fade_{kFadeMs};
  ClockTimer longPress_;
};

}  // namespace app
