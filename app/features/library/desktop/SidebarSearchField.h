#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace app {

class IconButton;

// The sidebar's search field: a search glyph, the placeholder "Search" and,
// while it holds text, a small round button that empties it.
class SidebarSearchField : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarSearchField(QWidget* parent = nullptr);

  // Every change of the text, typed or cleared.
  void setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }
  QLineEdit* lineEdit() const { return edit_; }
  QWidget* clearButton() const { return clear_; }
  QString text() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyTheme();

  QLineEdit* edit_ = nullptr;
  QWidget* clear_ = nullptr;
  std::function<void(const QString&)> onChanged_;
};

}  // namespace app
