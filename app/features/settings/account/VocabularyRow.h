#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace app {

// One term of the vocabulary card. Browsing: the text, a red delete button
// while hovered, a context menu and a leftward drag (the swipe) offering
// Edit and Delete. Editing: an input with confirm and cancel buttons.
class VocabularyRow : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> edit;
    std::function<void()> save;
    std::function<void()> cancel;
    std::function<void()> remove;
  };

  // `editText`: the shared edit input's text, shown while editing.
  // `divider`: a hairline under the row (every row but the last).
  VocabularyRow(const QString& term, bool editing, const QString& editText, bool dark, bool compact, bool divider,
                Actions actions, QWidget* parent = nullptr);

  QLineEdit* editor() const { return editor_; }
  bool isEditing() const { return editor_ != nullptr; }
  bool showsDeleteButton() const;
  bool isSwiped() const { return swipePane_ && !swipePane_->isHidden(); }
  // The swipe pane, as a drag of more than a fifth of the row reveals it.
  void revealSwipeActions();
  // Whether a press on `widget` lands inside the row's edit input or its buttons.
  bool holdsEditorPart(const QWidget* widget) const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ensureDeleteButton();
  void ensureSwipePane();

  Actions actions_;
  QHBoxLayout* line_ = nullptr;
  QLineEdit* editor_ = nullptr;
  QWidget* editorBox_ = nullptr;
  QWidget* deleteButton_ = nullptr;
  QWidget* swipePane_ = nullptr;
  bool divider_;
  int pressX_ = -1;
  bool dragged_ = false;
};

}  // namespace app
