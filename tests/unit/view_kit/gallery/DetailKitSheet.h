#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

namespace gallery {

// The recording detail view's parts on one sheet: the chip bar (selection, a
// chip growing in, a menu open) and the five processing status panels.
using Caption = std::function<QLabel*(const QString&)>;
QWidget* makeDetailKitSheet(const Caption& caption);
// The desktop chrome: the toolbar idle and editing, the floating controls
// over a dark stand-in for the video, the pill forms and the skeleton.
QWidget* makeDetailChromeSheet(const Caption& caption);

}  // namespace gallery
