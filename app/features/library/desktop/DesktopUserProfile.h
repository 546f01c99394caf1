#pragma once

#include "widgets/ColorTransition.h"

#include <QWidget>

class QLabel;

namespace app {

class LibraryProvider;
class SettingsProvider;
class UserAvatar;

// The account button at the foot of the sidebar: the user's avatar and
// name. A click opens the settings in the content panel, a second closes
// them. Before the user record arrives it draws nothing and takes no space.
class DesktopUserProfile : public QWidget {
  Q_OBJECT

 public:
  DesktopUserProfile(SettingsProvider& settings, LibraryProvider& library, QWidget* parent = nullptr);

  bool showsUser() const;
  QString shownName() const;
  bool isHovered() const { return hovered_; }
  // Opens or closes the settings panel.
  static void toggleSettings(LibraryProvider& library);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void applyTheme();
  void elideName();

  SettingsProvider& settings_;
  LibraryProvider& library_;
  UserAvatar* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  bool hovered_ = false;
  ColorTransition background_;
};

}  // namespace app
