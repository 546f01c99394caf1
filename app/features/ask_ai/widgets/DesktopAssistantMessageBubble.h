#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "utils/ClockTimer.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;

namespace app {

class DesktopAskAILinks;
class StreamingMarkdownBody;
struct Theme;

// One answer of the desktop Ask AI panel: the Markdown with its citations
// and time links drawn as small arrow links, selectable across the full
// width; below it the action row (copy, then the owner's addon) and the
// owner's expanded view. Kept by the panel for as long as its answer stays
// the same; an answer that has just finished streaming is finished in place.
// An answer that failed says so under its text: a cut one that it is not
// whole, an empty one what went wrong instead of nothing, with no copy
// button. Link taps go to the panel's link operations. UI thread only.
class DesktopAssistantMessageBubble : public QWidget {
  Q_OBJECT

 public:
  struct Args {
    QString content;                          // as stored in the conversation
    DesktopAskAILinks* links = nullptr;       // the panel's; none: links do nothing
    QWidget* actionsAddon = nullptr;          // taken; after the copy button
    QWidget* actionsExpandedContent = nullptr;  // taken; below the action row
    bool cut = false;                         // the stream broke: a note says the text is not whole
    QString failure;                          // what went wrong, said under a cut or empty answer
  };

  explicit DesktopAssistantMessageBubble(Args args, QWidget* parent = nullptr);

  // The answer's style: headings a little larger than the body, accent
  // monospaced inline code, code blocks without ground, italic quotes with a bar.
  static QString styleSheet(const Theme& theme);

  // What the Markdown view is given.
  QString shownMarkdown() const;
  // What a copy puts on the clipboard: the answer as written.
  const QString& copyText() const { return args_.content; }
  void copy();
  // The answer still streaming: new text without building the bubble again;
  // the view gets it at most once a frame. A longer text that keeps the
  // last one's start and end is taken as its continuation: only its new
  // tail is compared and copied.
  void setContent(const QString& content);
  // A text still waiting for its frame is shown now.
  void flush();
  // The stream has ended: the last text shows now, with the cut note when
  // it broke off and the owner's addon and expanded view (taken) when the
  // bubble was made without them.
  void finish(const QString& content, bool cut, QWidget* actionsAddon, QWidget* actionsExpandedContent);
  // The owner's addon and expanded view (taken) in place of the ones shown;
  // none removes them.
  void setActions(QWidget* actionsAddon, QWidget* actionsExpandedContent);
  bool isCut() const { return args_.cut; }
  // What went wrong, in place of the one said; said only under a cut or empty answer.
  void setFailure(const QString& failure);
  const QString& failure() const { return args_.failure; }
  StreamingMarkdownBody* body() const { return body_; }
  // Under a cut or empty answer, what happened; none for a whole one.
  QLabel* note() const { return note_; }
  QString noteText() const;
  QToolButton* copyButton() const { return copyButton_; }

 private:
  static constexpr qsizetype kContinuationEdge = 64;

  void restyle();
  // The note and the copy button as the answer now is.
  void showState();
  void pushMarkdown();
  bool continues(const QString& content) const;

  Args args_;
  StreamingMarkdownBody* body_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QLabel* note_ = nullptr;
  QHBoxLayout* actionRow_ = nullptr;
  QSpacerItem* addonGap_ = nullptr;
  ClockTimer pending_;
  qint64 lastPushMs_ = -1;
  // The link passes over the lines that are new since the last push.
  GrowingPass display_;
  qsizetype keptSincePush_ = 0;  // first characters of the content unchanged since the last push
};

}  // namespace app
