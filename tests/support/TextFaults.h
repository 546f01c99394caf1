#pragma once

// What a user would see as broken text in a shown widget tree or menu:
// characters the font (and its fallbacks) draws as the missing-glyph box, and
// one-line texts that do not fit the room they are drawn in.

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QWidgetAction>

namespace testsupport {

// Each character of `text` drawn with glyph 0 (the box) in `font`.
inline QString missingGlyphs(const QString& text, const QFont& font) {
  QString missing;
  for (const uint code : text.toUcs4()) {
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    if (code < 0x20 || QChar::isSpace(code) || missing.contains(one)) continue;
    QTextLayout layout(one, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (run.glyphIndexes().contains(0)) missing += one;
    }
  }
  return missing;
}

namespace textfaults_detail {

inline QString who(const QObject* o) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName());
}

inline QString shownText(QString text) {
  // A mnemonic's "&" is not drawn; "&&" is one.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The option a line edit paints its contents with, built from its public state: its own
// initStyleOption is protected, and reaching it through a cast of a widget that is not of
// that class is undefined.
inline QStyleOptionFrame lineEditOption(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->contentsRect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (edit->isReadOnly()) option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  return option;
}

inline int lineEditRoom(const QLineEdit* edit) {
  const QStyleOptionFrame option = lineEditOption(edit);
  QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  room = room.marginsRemoved(edit->textMargins());
  return room.width() - 4;  // the line edit's own 2 px each side
}

inline void checkGlyphs(QStringList& faults, const QObject* o, const QString& text, const QFont& font) {
  const QString missing = missingGlyphs(text, font);
  if (!missing.isEmpty()) faults << QStringLiteral("%1: no glyph for \"%2\" in \"%3\"").arg(who(o), missing, text);
}

// A text box's hint is drawn word-wrapped over its viewport.
template <typename Edit>
void checkTextBox(QStringList& faults, const Edit* edit) {
  const QString placeholder = edit->placeholderText();
  checkGlyphs(faults, edit, edit->toPlainText() + placeholder, edit->font());
  if (!edit->toPlainText().isEmpty() || placeholder.isEmpty()) return;
  const qreal margin = edit->document()->documentMargin();
  const QRectF room = QRectF(edit->viewport()->rect()).adjusted(margin, margin, -margin, -margin);
  const QFontMetricsF m(edit->font());
  QTextLayout layout(placeholder, edit->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(room.width());
    if (line.naturalTextWidth() > room.width() + 0.5) {
      faults << QStringLiteral("%1: placeholder \"%2\" cut at %3 px").arg(who(edit), placeholder).arg(room.width());
    }
    ++lines;
  }
  layout.endLayout();
  if (lines * m.height() + (lines - 1) * m.leading() > room.height() + 1) {
    faults << QStringLiteral("%1: placeholder \"%2\" cut at its bottom (%3 px for %4 lines)")
                  .arg(who(edit), placeholder)
                  .arg(room.height())
                  .arg(lines);
  }
}

}  // namespace textfaults_detail

// Faults of every visible label, button, field and menu entry under `root`
// (itself included), one readable line each.
inline QStringList textFaults(QWidget* root) {
  using namespace textfaults_detail;
  QStringList faults;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisibleTo(root->window()) || w->width() <= 0) continue;
    const QFontMetrics m = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const QString text = label->text();
      if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) continue;
      checkGlyphs(faults, label, text, label->font());
      if (label->wordWrap()) continue;
      const QRect room = label->contentsRect().marginsRemoved(QMargins(label->margin(), label->margin(),
                                                                       label->margin(), label->margin()));
      for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (m.horizontalAdvance(line) > room.width()) faults << QStringLiteral("%1: \"%2\" cut at %3 px").arg(who(label), line).arg(room.width());
      }
      if (int(text.count(QLatin1Char('\n')) + 1) * m.height() > room.height() + 1) {
        faults << QStringLiteral("%1: \"%2\" cut at its bottom").arg(who(label), text);
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QString text = shownText(button->text());
      if (text.isEmpty()) continue;
      if (auto* tool = qobject_cast<QToolButton*>(button);
          tool && !tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        continue;  // its text is not drawn
      }
      checkGlyphs(faults, button, text, button->font());
      const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
      if (m.horizontalAdvance(text) + icon > button->width()) {
        faults << QStringLiteral("%1: \"%2\" cut at %3 px").arg(who(button), text).arg(button->width());
      }
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
      checkTextBox(faults, box);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      checkTextBox(faults, rich);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      checkGlyphs(faults, edit, edit->text() + edit->placeholderText(), edit->font());
      const QString placeholder = edit->placeholderText();
      if (edit->text().isEmpty() && !placeholder.isEmpty() && m.horizontalAdvance(placeholder) > lineEditRoom(edit)) {
        faults << QStringLiteral("%1: placeholder \"%2\" cut at %3 px").arg(who(edit), placeholder).arg(lineEditRoom(edit));
      }
    }
  }
  return faults;
}

// Faults of a menu's entries: their glyphs and whether each line fits the
// entry's box; widget entries are checked as widgets.
inline QStringList menuTextFaults(QMenu* menu) {
  using namespace textfaults_detail;
  QStringList faults;
  const QFontMetrics m(menu->font());
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    if (auto* widgetAction = qobject_cast<QWidgetAction*>(action); widgetAction && widgetAction->defaultWidget()) {
      faults << textFaults(widgetAction->defaultWidget());
      continue;
    }
    const QString text = shownText(action->text().section(QLatin1Char('\t'), 0, 0));
    checkGlyphs(faults, menu, text, menu->font());
    const QRect box = menu->actionGeometry(action);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (int(lines.size()) * m.height() > box.height()) {
      faults << QStringLiteral("%1: entry \"%2\" cut at its bottom (%3 px for %4 lines)")
                    .arg(who(menu), text)
                    .arg(box.height())
                    .arg(lines.size());
    }
    for (const QString& line : lines) {
      if (m.horizontalAdvance(line) > box.width()) faults << QStringLiteral("%1: entry \"%2\" cut at %3 px").arg(who(menu), line).arg(box.width());
    }
  }
  return faults;
}

}  // namespace testsupport
