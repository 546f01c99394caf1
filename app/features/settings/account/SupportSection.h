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
  SupportSection(UrlLauncher* urls, bool dark, bool desktop, QWidget* parent = nullptr);
  static QUrl supportMailUrl();

 private:
  UrlLauncher* urls_;
};

}  // namespace app
