#pragma once

#include <QDialog>
#include <QString>

namespace app {

// "About Vantrel": the app's name and version, wide enough for its title.
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  // "Version 0.1.0": the version this build was made with.
  static QString versionText();
};

}  // namespace app
