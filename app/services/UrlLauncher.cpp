/*
 * Implements the launcher interface with Qt's desktop services.
 */
#include "services/UrlLauncher.h"

#include <QDesktopServices>

namespace app {
namespace {

class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

UrlLauncher& UrlLauncher::system() {
  // Created on first use and shared; callers must not delete it.
  static DesktopUrlLauncher launcher;
  return launcher;
}

}  // namespace app
