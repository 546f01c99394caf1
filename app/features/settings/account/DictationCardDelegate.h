#pragma once

#include <QStyledItemDelegate>

namespace app {

// Paints a dictation as a card of one height: the local creation time and a
// copy button on the first line, then at most three lines of the text with
// an ellipsis.
// The model gives the text as DisplayRole and the time as kTimeRole.
class DictationCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kTimeRole = Qt::UserRole + 1;
  static constexpr int kMaxLines = 3;

  DictationCardDelegate(bool compact, QObject* parent = nullptr);

  // The card inside the row (the row holds the gap below it).
  QRect cardRect(const QRect& row) const;
  QRect copyButtonRect(const QRect& row) const;
  // The text as painted: at most kMaxLines lines at `width`, the last one
  // cut with an ellipsis when the text does not fit.
  static QStringList shownLines(const QString& text, const QFont& font, int width);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QFont textFont() const;
  QFont timeFont() const;
  bool compact_;
};

}  // namespace app
