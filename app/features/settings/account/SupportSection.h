#pragma once

#include <QUrl>
#include <QWidget>

namespace app {

class UrlLauncher;

// Contact Support (a mail to the support address), the privacy policy and
// the terms of service. A page the launcher cannot open does nothing.
class SupportSection : public QWidget {
  Q_OBJECT

 public:
  // `urls` none: each row offers its address to copy.
  SupportSection(UrlLauncher* urls, bool dark, bool desktop, QWidget* parent = nullptr);
  static QUrl supportMailUrl();

 private:
  UrlLauncher* urls_;  // none: nothing opens
};

}  // namespace app
