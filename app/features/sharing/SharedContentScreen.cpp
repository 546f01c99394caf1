#include "features/sharing/SharedContentScreen.h"

#include "features/shell/AppNavigator.h"
#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

SharedContentScreen::SharedContentScreen(QString sharedId, QWidget* parent)
    : QWidget(parent), sharedId_(std::move(sharedId)) {
  setObjectName(QStringLiteral("sharedContentScreen"));
  const Theme& theme = ThemeController::current();
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  auto* title = new QLabel(QStringLiteral("Shared recording"));
  title->setFont(theme.text.headlineMedium.font());
  auto* id = new QLabel(sharedId_);
  id->setObjectName(QStringLiteral("sharedContentId"));
  id->setFont(theme.text.bodyLarge.font());
  for (QLabel* l : {title, id}) {
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, theme.colors.text);
    l->setPalette(p);
    layout->addWidget(l);
  }
  auto* back = new DesktopModalActionButton(QStringLiteral("Back"), [] {
    if (AppNavigator* nav = AppNavigator::current()) nav->pop();
  });
  back->setObjectName(QStringLiteral("sharedContentBackButton"));
  layout->addWidget(back, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void SharedContentScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
