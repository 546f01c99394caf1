/*
 * Opens a share sheet through one process-wide replaceable function, and shows a placeholder
 * dialog while that function is empty.
 */
#include "features/detail/ShareSheetHook.h"

#include "theme.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalCancelButton.h"

#include <QLabel>

namespace app {
namespace {

// The static lives inside a function, so it is built on first use and install may run at any point
// of start-up.
ShareSheetHook::Open& installed() {
  static ShareSheetHook::Open open;
  return open;
}

void placeholder(QWidget* context) {
  auto* text = new QLabel(QStringLiteral("Sharing this recording is not available in this version yet."));
  text->setObjectName(QStringLiteral("sharePlaceholderText"));
  text->setWordWrap(true);
  text->setFont(Theme::font(Theme::Modal::bodyTextSize));
  auto* close = new DesktopModalCancelButton;
  close->setObjectName(QStringLiteral("sharePlaceholderClose"));
  DesktopModal::ShowOptions options;
  options.icon = Glyph::share;
  DesktopModal::show(context, QStringLiteral("Share"), text, {close}, options);
}

}  // namespace

void ShareSheetHook::open(QWidget* context, const QString& fileId) {
  // Calling an empty std::function throws, so it is tested first, at each open.
  if (installed()) {
    installed()(context, fileId);
  } else {
    placeholder(context);
  }
}

void ShareSheetHook::install(Open open) { installed() = std::move(open); }

}  // namespace app
