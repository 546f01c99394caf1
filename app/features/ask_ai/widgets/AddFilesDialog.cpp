/*
 * Puts the picker, in its non-compact form, on a rounded card: the layout stretches it over the
 * width and the paint handler fills the shape behind it.
 */
#include "features/ask_ai/widgets/AddFilesDialog.h"

#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace app {
namespace {
constexpr qreal kRadius = 14;
}

AddFilesDialog::AddFilesDialog(AddFilesPicker::Args args, AddFilesPicker::Sources sources, QWidget* parent)
    : QWidget(parent), picker_(new AddFilesPicker(std::move(args), std::move(sources), false, this)) {
  setObjectName(QStringLiteral("addFilesDialog"));
  auto* column = new QVBoxLayout(this);
  // The picker ends one corner radius above the bottom edge, so its square lower corners stay
  // clear of the card's rounded ones.
  column->setContentsMargins(0, 0, 0, int(kRadius));
  column->addWidget(picker_);
}

void AddFilesDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.fillPath(card, ThemeController::current().colors.modalBackground);
}

}  // namespace app
