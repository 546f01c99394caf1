/*
 * Builds a bare sheet widget, fills it from the caller's builder and opens it as a dialog route
 * over the top-level window, then suspends until that route yields its value. Without a context or
 * a builder it resolves at once to an invalid QVariant.
 */
#include "widgets/AppCupertinoSheet.h"

#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"

#include <QVBoxLayout>
#include <QWidget>

namespace app {

QCoro::Task<QVariant> showAppCupertinoSheet(QWidget* context, std::function<QWidget*(QWidget* sheetContext)> builder) {
  if (!context || !builder) co_return QVariant();
  QWidget* root = context->window();
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("appCupertinoSheet"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  if (QWidget* content = builder(sheet)) layout->addWidget(content);
  DialogRoute::Options options;
  options.barrierColor = DesktopModal::barrierColor();
  auto route = DialogRoute::open(root, sheet, options);
  QVariant value = co_await route;
  co_return value;
}

}  // namespace app
