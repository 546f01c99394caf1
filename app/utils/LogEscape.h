#pragma once

#include <QString>

namespace app {

// Line ends and other control characters written as escapes (a line end as
// \n, others as \u001b): every log message and error text passes through
// it, so that no text from outside (a link, a window title) forges a line.
QString escapeLogControls(const QString& text);

}  // namespace app
