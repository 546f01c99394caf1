#pragma once

#include "services/UrlLauncher.h"

#include <QList>
#include <QUrl>

namespace testsupport {

// A browser that opens nothing and keeps the pages it was asked to open.
struct RecordingBrowser : app::UrlLauncher {
  QList<QUrl> opened;
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
};

}  // namespace testsupport
