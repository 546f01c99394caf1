#pragma once

#include <QString>

#include <QCoroTask>

namespace app {

// Makes the desktop open "vantrel://" links with this program: a desktop
// entry in the user's applications folder, set as the scheme's handler when
// xdg-mime is there. Harmless without the xdg tools; never raises.
class UrlSchemeRegistrar {
 public:
  static constexpr const char* kEntryName = "vantrel-url-handler.desktop";

  // The entry for `executable`; Exec is quoted as desktop entries require.
  static QString desktopEntry(const QString& executable);
  // "$XDG_DATA_HOME/applications" (~/.local/share/applications).
  static QString defaultApplicationsDirectory();

  // Writes the entry (only when its text changed) and registers it; an
  // unchanged entry is registered again only when xdg-mime does not name it
  // as the handler. False when the entry could not be written.
  static bool install(const QString& executable, const QString& applicationsDirectory = defaultApplicationsDirectory());
  // The same on the shared thread pool: the xdg tools take from a few
  // hundred ms to a second, which start-up does not wait for. Its lines are
  // logged on the calling thread once it is done. An empty folder: the default.
  static QCoro::Task<bool> installInBackground(QString executable, QString applicationsDirectory = {});
};

}  // namespace app
