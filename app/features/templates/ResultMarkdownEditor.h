#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;

namespace app {

// The editor of a template result: a multi-line Markdown field and below it
// a small toolbar (heading, bold, italic, link, list) that edits the same
// text. UI thread only.
class ResultMarkdownEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinLines = 10;

  enum class Format { heading, bold, italic, link, list };

  // The text with a selection (start, end) after one toolbar step.
  struct Edit {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    friend bool operator==(const Edit&, const Edit&) = default;
  };
  // heading: "## " before the line; bold/italic: marks around the selection
  // (the cursor between them when nothing is selected); link: the selection
  // as the label of "[label](url)" with "url" selected; list: "- " before every selected line.
  static Edit apply(Format format, const Edit& current);

  explicit ResultMarkdownEditor(QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void format(Format format);
  QPlainTextEdit* field() const { return field_; }
  QToolButton* button(Format format) const;

 private:
  void applyTheme();

  QPlainTextEdit* field_;
  QList<QToolButton*> buttons_;
};

}  // namespace app
