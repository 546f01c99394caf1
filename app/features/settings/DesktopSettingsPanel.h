#pragma once

#include "features/meetings/MeetingDetectionScreen.h"

#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;

namespace app {

class IconButton;
class LibraryProvider;

// The settings view of the content panel: the "Settings" toolbar whose close
// hides the panel, the main page with the rows of the settings that exist,
// and the pages they lead to ("/meeting-detection"), whose toolbar button
// goes back to the main page.
class DesktopSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  // Without meeting services the meeting row and page are left out.
  DesktopSettingsPanel(LibraryProvider& library, std::optional<MeetingDetectionScreen::Services> meetings = std::nullopt,
                       QWidget* parent = nullptr);

  // "/meeting-detection" or empty for the main page; an unknown route shows the main page.
  void showRoute(const QString& route);
  QString currentRoute() const { return route_; }

 private:
  LibraryProvider& library_;
  std::optional<MeetingDetectionScreen::Services> meetings_;
  QStackedWidget* pages_;
  QWidget* mainPage_;
  QWidget* subPage_ = nullptr;
  IconButton* leading_;
  QLabel* title_;
  QString route_;
  QString requested_;
};

}  // namespace app
