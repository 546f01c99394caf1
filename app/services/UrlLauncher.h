#pragma once

#include <QUrl>

namespace app {

// Opens pages in the user's browser. Tests put in a launcher of their own.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // False when no browser could be started for the page.
  virtual bool openUrl(const QUrl& url) = 0;

  // The desktop's default browser.
  static UrlLauncher& system();
};

}  // namespace app
