#pragma once

#include <QWidget>

namespace app {

class LibraryProvider;

// The settings view of the content panel. A stand-in until the settings
// screens are built: the "Settings" toolbar whose close hides the panel.
class DesktopSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopSettingsPanel(LibraryProvider& library, QWidget* parent = nullptr);
};

}  // namespace app
