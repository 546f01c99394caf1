#include "widgets/StretchyBottomSheet.h"

#include "widgets/DialogRoute.h"
#include "widgets/MacOSModal.h"
#include "widgets/ThemeController.h"

#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::BottomSheet;

}  // namespace

StretchyBottomSheet::StretchyBottomSheet(const QString& title, QWidget* child, std::function<void()> onClose,
                                         Fractions fractions, QWidget* parent)
    : QWidget(parent), modal_(new MacOSModal(title, child, std::move(onClose), this)), fractions_(fractions) {
  setObjectName(QStringLiteral("stretchyBottomSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(modal_);
}

QSize StretchyBottomSheet::sizeHint() const { return modal_->sizeHint(); }

QColor StretchyBottomSheet::barrierColor() {
  // The light theme's text is plain black.
  return Theme::faded(lightTheme().colors.text, Metrics::barrierOpacity);
}

QCoro::Task<QVariant> StretchyBottomSheet::show(QWidget* context, QWidget* child, QString title,
                                                std::function<void()> onClose, Fractions fractions) {
  auto* sheet = new StretchyBottomSheet(title, child, std::move(onClose), fractions);
  DialogRoute::Options options;
  options.barrierColor = barrierColor();
  options.barrierDismissible = true;
  auto route = DialogRoute::open(context, sheet, options);
  QVariant value = co_await route;
  co_return value;
}

}  // namespace app

namespace app {

QCoro::Task<QVariant> StretchyBottomSheet::show(QWidget* context, QWidget* child, QString title,
                                                std::function<void()> onClose) {
  auto opened = show(context, child, title, std::move(onClose), Fractions());
  QVariant value = co_await opened;
  co_return value;
}

}  // namespace app
