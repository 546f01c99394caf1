#pragma once

#include "theme.h"
#include "widgets/Glyph.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace app {

struct ToastOptions {
  QString actionLabel;
  int durationMs = Theme::Toast::defaultLifeMs;  // life of a toast without action
  std::optional<Glyph> icon;
  QColor iconColor;  // invalid: the default for isError
  bool isError = false;
  std::function<void()> onActionPressed;  // when set the toast never times out...
  bool expiresWithAction = false;          // ...unless this asks for durationMs all the same (a snack bar)
};

// Shows a toast at the top centre of `context`'s window. Never fails towards
// the caller: without a window to show it in, it only logs.
void showToast(QWidget* context, const QString& message, const ToastOptions& options = {});

// Every toast has an icon: the default for isError, and the outline glyph for
// the solid and thick ones of other icon sets.
Glyph toastGlyph(std::optional<Glyph> icon, bool isError);

}  // namespace app
