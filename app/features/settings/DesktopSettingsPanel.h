#pragma once

#include "features/meetings/MeetingDetectionScreen.h"

#include "widgets/Glyph.h"

#include <QList>
#include <QWidget>

#include <functional>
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
  // A further page: a row on the main page leads to it.
  struct Page {
    QString route;  // "/my-meetings"
    QString title;
    Glyph icon;
    QString subtitle;
    // Makes the page's screen (sidebar variant); `onBack` returns to the main page.
    std::function<QWidget*(std::function<void()> onBack, QWidget* parent)> make;
  };

  // Without meeting services the meeting row and page are left out.
  DesktopSettingsPanel(LibraryProvider& library, std::optional<MeetingDetectionScreen::Services> meetings = std::nullopt,
                       QList<Page> pages = {}, QWidget* parent = nullptr);

  // "/meeting-detection", a page's route, or empty for the main page; an
  // unknown route shows the main page.
  void showRoute(const QString& route);
  QString currentRoute() const { return route_; }

 private:
  LibraryProvider& library_;
  std::optional<MeetingDetectionScreen::Services> meetings_;
  QList<Page> pageList_;
  QStackedWidget* pages_;
  QWidget* mainPage_;
  QWidget* subPage_ = nullptr;
  IconButton* leading_;
  QLabel* title_;
  QString route_;
  QString requested_;
};

}  // namespace app
