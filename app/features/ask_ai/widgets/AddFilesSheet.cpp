/*
 * Chooses how the add-files picker opens and, in show(), waits for it to close. push() builds
 * either the dialog or a compact picker inside a bottom sheet, and show() awaits the result of the
 * route it gets back.
 */
#include "features/ask_ai/widgets/AddFilesSheet.h"

#include "features/ask_ai/widgets/AddFilesDialog.h"
#include "widgets/DialogRoute.h"
#include "widgets/ResponsiveUtils.h"
#include "widgets/StretchyBottomSheet.h"

#include <QCoroFuture>

namespace app {
namespace {

constexpr SheetFractions kSheetFractions{0.7, 0.3, 0.85};

}  // namespace

DialogRoute* AddFilesSheet::push(QWidget* context, AddFilesPicker::Args args, AddFilesPicker::Sources sources) {
  if (ResponsiveUtils::shouldShowSidebarLayout(context)) {
    DialogRoute::Options options;
    options.barrierColor = StretchyBottomSheet::barrierColor();
    options.barrierDismissible = true;
    return DialogRoute::push(context, new AddFilesDialog(std::move(args), std::move(sources)), options);
  }
  // Args and sources are still whole here, as the branch that moved them has returned.
  auto* picker = new AddFilesPicker(std::move(args), std::move(sources), true);
  return StretchyBottomSheet::push(context, picker, QString(), {}, kSheetFractions);
}

AddFilesPicker* AddFilesSheet::pickerOf(DialogRoute* route) {
  return route ? route->findChild<AddFilesPicker*>() : nullptr;
}

QCoro::Task<> AddFilesSheet::show(QWidget* context, AddFilesPicker::Args args, AddFilesPicker::Sources sources) {
  DialogRoute* route = push(context, std::move(args), std::move(sources));
  if (!route) co_return;
  // The future is taken before the wait, so the route is not touched once it has closed.
  auto closed = route->result();
  co_await closed;
}

}  // namespace app
