/*
 * Builds a still page of two centred labels in its constructor; equal stretches above and below
 * keep them in the vertical middle.
 */
#include "features/app/PlaceholderRootView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

PlaceholderRootView::PlaceholderRootView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("placeholderRootView"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Vantrel"));
  title->setObjectName(QStringLiteral("placeholderTitle"));
  QFont font = title->font();
  // Scales the label's default font, so 10 points become 25.
  font.setPointSizeF(font.pointSizeF() * 2.5);
  font.setBold(true);
  title->setFont(font);
  auto* subtitle = new QLabel(QStringLiteral("Your library is on its way."));
  subtitle->setObjectName(QStringLiteral("placeholderSubtitle"));
  for (QLabel* l : {title, subtitle}) l->setAlignment(Qt::AlignCenter);
  layout->addStretch();
  // Adding a label makes this widget its parent, which then deletes it.
  layout->addWidget(title);
  layout->addWidget(subtitle);
  layout->addStretch();
}

}  // namespace app
