/*
 * Shows a plain library page: a heading above a list of file names, on the theme's window
 * background. Changes in the library, the teams or the theme all lead to the same `refresh`, which
 * rebuilds texts, fonts, colors and rows from the current state. Nothing is cached between
 * refreshes, so the signals can arrive in any order.
 */
#include "features/shell/StandInLibraryScreen.h"

#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

namespace {
using Metrics = Theme::StandInLibrary;
}  // namespace

StandInLibraryScreen::StandInLibraryScreen(const AppProviders& providers, QWidget* parent)
    : QWidget(parent), providers_(providers) {
  setObjectName(QStringLiteral("libraryScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  layout->setSpacing(Metrics::gap);
  // Created without a parent; adding it to the layout makes this screen its owner, as with the
  // list.
  heading_ = new QLabel;
  heading_->setObjectName(QStringLiteral("libraryHeading"));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("libraryFileList"));
  list_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(heading_);
  layout->addWidget(list_, 1);
  if (providers_.library) connect(providers_.library, &LibraryProvider::changed, this, &StandInLibraryScreen::refresh);
  if (providers_.teams) connect(providers_.teams, &TeamProvider::changed, this, &StandInLibraryScreen::refresh);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &StandInLibraryScreen::refresh);
  // The first fill comes last, because it uses both widgets.
  refresh();
}

QString StandInLibraryScreen::heading() const {
  if (providers_.teams && providers_.teams->selectedTeam()) return providers_.teams->selectedTeam()->name;
  return QStringLiteral("Recents");
}

QStringList StandInLibraryScreen::rows() const {
  QStringList names;
  if (!providers_.library) return names;
  for (const File& file : providers_.library->files().data) names.append(file.name);
  return names;
}

void StandInLibraryScreen::refresh() {
  const Theme& theme = ThemeController::current();
  heading_->setText(heading());
  heading_->setFont(theme.text.headlineMedium.font());
  list_->setFont(theme.text.bodyLarge.font());
  // Starts from the screen's own palette and replaces three roles: the label draws with
  // WindowText, the list with Text on Base.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  p.setColor(QPalette::Text, theme.colors.text);
  p.setColor(QPalette::Base, theme.colors.windowBackground);
  heading_->setPalette(p);
  list_->setPalette(p);
  const QStringList names = rows();
  // addItems appends, so without the clear each refresh would repeat the rows. Clearing also drops
  // the list's current selection.
  list_->clear();
  list_->addItems(names);
  update();
}

void StandInLibraryScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
