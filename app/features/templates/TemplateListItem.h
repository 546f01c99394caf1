#pragma once

#include "features/templates/Template.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class ProgressRing;

// One row of the template picker: the title on one line, the description
// (or, for a personal template without one, its prompt) on at most two,
// a divider under it. While processing it shows a ring and takes no clicks.
class TemplateListItem : public QWidget {
  Q_OBJECT

 public:
  TemplateListItem(Template tmpl, bool processing, std::function<void()> onTap, QWidget* parent = nullptr);

  const Template& templateRecord() const { return template_; }
  // The second line: the description, else the prompt.
  static QString secondLine(const Template& tmpl);
  // Runs for a secondary click (the personal tab's menu); empty: none.
  void setOnContextMenu(std::function<void(const QPoint& globalPos)> onContextMenu);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Template template_;
  bool processing_;
  bool hovered_ = false;
  std::function<void()> onTap_;
  std::function<void(const QPoint&)> onContextMenu_;
};

}  // namespace app
