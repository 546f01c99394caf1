/*
 * Joins a plain text field to a row of buttons that insert Markdown marks. A click goes to
 * format(), which hands the field's text and selection to apply(), a pure function that returns
 * the new text and selection, and then writes both back. kButtons and buttons_ share one order,
 * and button() relies on it to find a button by its format.
 */
#include "features/templates/ResultMarkdownEditor.h"

#include "theme.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {
namespace {

struct ButtonSpec {
  ResultMarkdownEditor::Format format;
  const char* label;
  const char* name;
  const char* tip;
};

constexpr ButtonSpec kButtons[] = {
    {ResultMarkdownEditor::Format::heading, "H", "editorHeading", "Heading"},
    {ResultMarkdownEditor::Format::bold, "B", "editorBold", "Bold"},
    {ResultMarkdownEditor::Format::italic, "I", "editorItalic", "Italic"},
    {ResultMarkdownEditor::Format::link, "Link", "editorLink", "Link"},
    {ResultMarkdownEditor::Format::list, "\u2022 List", "editorList", "Bulleted list"},
};

// Expects a selection in order and within the text, as apply() ensures. Bold on "a cat" with 2 to
// 5 selected gives "a **cat**" with 4 to 7 selected, so the same words stay selected.
ResultMarkdownEditor::Edit wrap(const ResultMarkdownEditor::Edit& e, const QString& mark) {
  const QString selected = e.text.mid(e.selectionStart, e.selectionEnd - e.selectionStart);
  QString text = e.text;
  text.replace(e.selectionStart, selected.size(), mark + selected + mark);
  const int start = e.selectionStart + int(mark.size());
  return {text, start, start + int(selected.size())};
}

int lineStart(const QString& text, int pos) {
  // The search starts one before pos, so a cursor at the end of a line does not take that line's
  // own break for its start. Position 0 is handled apart, because a search from -1 would begin at
  // the last character.
  const qsizetype at = pos > 0 ? text.lastIndexOf(u'\n', pos - 1) : -1;
  return int(at + 1);
}

}  // namespace

ResultMarkdownEditor::Edit ResultMarkdownEditor::apply(Format format, const Edit& current) {
  Edit e = current;
  // Puts a reversed selection in order and holds it within the text; the cases below depend on
  // both.
  e.selectionStart = qBound(0, qMin(current.selectionStart, current.selectionEnd), int(e.text.size()));
  e.selectionEnd = qBound(0, qMax(current.selectionStart, current.selectionEnd), int(e.text.size()));
  switch (format) {
    case Format::bold: return wrap(e, QStringLiteral("**"));
    case Format::italic: return wrap(e, QStringLiteral("*"));
    case Format::heading: {
      const QString mark = QStringLiteral("## ");
      // Only the line where the selection starts gets the mark.
      e.text.insert(lineStart(e.text, e.selectionStart), mark);
      return {e.text, e.selectionStart + int(mark.size()), e.selectionEnd + int(mark.size())};
    }
    case Format::link: {
      const QString label = e.text.mid(e.selectionStart, e.selectionEnd - e.selectionStart);
      const QString shown = label.isEmpty() ? QStringLiteral("text") : label;
      const QString link = u'[' + shown + QStringLiteral("](url)");
      e.text.replace(e.selectionStart, label.size(), link);
      // The 3 covers "[" and "](". With "cat" selected at 2 in "a cat" the text becomes "a
      // [cat](url)", and url starts at 2 + 3 + 3 = 8.
      const int url = e.selectionStart + int(shown.size()) + 3;
      return {e.text, url, url + 3};
    }
    case Format::list: {
      const QString mark = QStringLiteral("- ");
      QList<int> starts{lineStart(e.text, e.selectionStart)};
      // Collects the start of each further line whose preceding break lies before the selection's
      // end.
      for (qsizetype at = e.text.indexOf(u'\n', starts[0]); at >= 0 && at < e.selectionEnd; at = e.text.indexOf(u'\n', at + 1)) {
        starts.append(int(at + 1));
      }
      // Inserted from last to first, so that the earlier starts stay valid.
      for (qsizetype i = starts.size() - 1; i >= 0; --i) e.text.insert(starts[i], mark);
      const int added = int(mark.size() * starts.size());
      // Only the first mark lies before the selection's start, but all lie before its end: "a\nb"
      // selected from 0 to 3 becomes "- a\n- b" with 2 to 7 selected.
      return {e.text, e.selectionStart + int(mark.size()), e.selectionEnd + added};
    }
  }
  return e;
}

ResultMarkdownEditor::ResultMarkdownEditor(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("resultEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("resultEditorField"));
  field_->setPlaceholderText(QStringLiteral("Edit your response..."));
  field_->setFont(ThemeController::current().text.bodyMedium.font());
  const int lineHeight = field_->fontMetrics().lineSpacing();
  // Room for ten lines, the frame on both sides and 8 pixels more. The font must be set before
  // this, as the line height comes from it.
  field_->setMinimumHeight(lineHeight * kMinLines + 2 * field_->frameWidth() + 8);
  column->addWidget(field_, 1);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  for (const ButtonSpec& spec : kButtons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(spec.name));
    button->setText(QString::fromUtf8(spec.label));
    button->setToolTip(QString::fromLatin1(spec.tip));
    button->setAutoRaise(true);
    if (spec.format == Format::bold) {
      button->setFont(Theme::font(14, QFont::Bold));
    } else if (spec.format == Format::italic) {
      QFont f = Theme::font(14);
      f.setItalic(true);
      button->setFont(f);
    }
    const Format f = spec.format;
    connect(button, &QToolButton::clicked, this, [this, f] { format(f); });
    bar->addWidget(button);
    // Appended in table order, the order button() counts on.
    buttons_.append(button);
  }
  bar->addStretch(1);
  column->addLayout(bar);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &ResultMarkdownEditor::applyTheme);
  // The signal reports later changes only, so the first colours are set here.
  applyTheme();
}

void ResultMarkdownEditor::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  QPalette field = field_->palette();
  field.setColor(QPalette::Base, c.textFieldFill);
  field.setColor(QPalette::Text, c.textFieldText);
  field.setColor(QPalette::PlaceholderText, c.textFieldPlaceholder);
  field.setColor(QPalette::Highlight, c.selectionBackground);
  field_->setPalette(field);
  for (QToolButton* button : buttons_) {
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::WindowText, c.text);
    button->setPalette(p);
  }
}

QString ResultMarkdownEditor::text() const { return field_->toPlainText(); }

// Replaces the whole document and clears its undo history.
void ResultMarkdownEditor::setText(const QString& text) { field_->setPlainText(text); }

void ResultMarkdownEditor::format(Format f) {
  QTextCursor cursor = field_->textCursor();
  // toPlainText() gives one line break for each block boundary, so cursor positions serve as
  // string indexes.
  const Edit done = apply(f, {field_->toPlainText(), cursor.selectionStart(), cursor.selectionEnd()});
  // One undo step for the whole change.
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(done.text);
  cursor.endEditBlock();
  // The first call drops the old anchor, the second selects from there to the end. textCursor()
  // gave a copy, so it must be set back to show.
  cursor.setPosition(done.selectionStart);
  cursor.setPosition(done.selectionEnd, QTextCursor::KeepAnchor);
  field_->setTextCursor(cursor);
  field_->setFocus();
}

QToolButton* ResultMarkdownEditor::button(Format f) const {
  for (qsizetype i = 0; i < buttons_.size(); ++i) {
    if (kButtons[i].format == f) return buttons_[i];
  }
  return nullptr;
}

}  // namespace app
