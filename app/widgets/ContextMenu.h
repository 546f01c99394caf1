#pragma once

#include <QMenu>

namespace app {

// The right-click menu of rows and folders: a plain menu drawn in the app's
// own look (the card, hairline and hover of the popovers) instead of the
// toolkit's default. Entries marked destructive are drawn in the destructive
// colour. The look follows the theme while the menu is open.
class ContextMenu : public QMenu {
  Q_OBJECT

 public:
  explicit ContextMenu(QWidget* parent = nullptr);
  ~ContextMenu() override;

  QAction* addDestructiveAction(const QString& text);
  static bool isDestructive(const QAction* action);

 private:
  void applyTheme();
};

}  // namespace app
