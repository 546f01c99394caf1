#pragma once

#include "features/shell/AppProviders.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

namespace app {

// A plain library window until the desktop layout is plugged in: the team's
// name and the files of the library state, redrawn on every change.
class StandInLibraryScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StandInLibraryScreen(const AppProviders& providers, QWidget* parent = nullptr);

  // The rows shown: each file's name.
  QStringList rows() const;
  QString heading() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AppProviders providers_;
  QLabel* heading_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace app
