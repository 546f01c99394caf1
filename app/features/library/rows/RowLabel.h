#pragma once

#include "theme.h"

#include <QWidget>

#include <functional>

namespace app {

// One line of text fitted to the width it gets (FileRowText::fitted), in a colour
// the theme gives; it repaints when the theme changes.
class RowLabel : public QWidget {
  Q_OBJECT

 public:
  RowLabel(int pixelSize, QFont::Weight weight, std::function<QColor(const Theme&)> color,
           QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // What is drawn at the present width.
  QString shown() const;
  void setAlignment(Qt::Alignment alignment);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::function<QColor(const Theme&)> color_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace app
