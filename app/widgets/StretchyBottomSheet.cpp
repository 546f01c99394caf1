/*
 * Wraps a PanelModal in a plain widget and opens that widget on a DialogRoute. push() hands back
 * the route at once, while show() waits until the route yields a value; both use the same barrier
 * options. The height fractions are stored for callers to read and play no part in the layout
 * here.
 */
#include "widgets/StretchyBottomSheet.h"

#include "theme.h"
#include "widgets/ThemeController.h"
#include "widgets/DialogRoute.h"
#include "widgets/PanelModal.h"

#include <QPointer>
#include <QVBoxLayout>

namespace app {
namespace {

constexpr qreal kBarrierOpacity = 0.5;

DialogRoute::Options routeOptions() {
  DialogRoute::Options options;
  options.barrierColor = StretchyBottomSheet::barrierColor();
  options.barrierDismissible = true;
  return options;
}

}  // namespace

StretchyBottomSheet::StretchyBottomSheet(const QString& title, QWidget* child, std::function<void()> onClose,
                                         Fractions fractions, QWidget* parent)
    : QWidget(parent), modal_(nullptr), fractions_(fractions) {
  setObjectName(QStringLiteral("stretchyBottomSheet"));
  // A given onClose replaces the pop, so the close dot leaves the sheet open unless that callback
  // closes the route itself.
  auto close = [this, onClose = std::move(onClose)] {
    if (onClose) {
      onClose();
    } else {
      DialogRoute::pop(this);
    }
  };
  modal_ = new PanelModal(title, child, std::move(close), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(modal_);
}

QSize StretchyBottomSheet::sizeHint() const { return modal_->sizeHint(); }

QColor StretchyBottomSheet::barrierColor() {
  // The light theme's text is plain black.
  return Theme::faded(lightTheme().colors.text, kBarrierOpacity);
}

DialogRoute* StretchyBottomSheet::push(QWidget* context, QWidget* child, QString title, std::function<void()> onClose,
                                       Fractions fractions) {
  return DialogRoute::push(context, new StretchyBottomSheet(title, child, std::move(onClose), fractions), routeOptions());
}

QCoro::Task<QVariant> StretchyBottomSheet::show(QWidget* context, QWidget* child, QString title,
                                                std::function<void()> onClose, Fractions fractions) {
  auto* sheet = new StretchyBottomSheet(title, child, std::move(onClose), fractions);
  auto route = DialogRoute::open(context, sheet, routeOptions());
  // The route is a named local, so it lives in the coroutine's frame until the value arrives.
  QVariant value = co_await route;
  co_return value;
}

}  // namespace app
