#pragma once

#include <QCoroTask>
#include <QVariant>

#include <functional>

class QWidget;

namespace app {

// Opens a sheet over the outermost window of `context`, also from inside a
// nested view; `builder` makes the sheet's content for the sheet's own
// context. Resolves to the value the sheet was closed with.
QCoro::Task<QVariant> showAppCupertinoSheet(QWidget* context, std::function<QWidget*(QWidget* sheetContext)> builder);

}  // namespace app
