#pragma once

#include "theme.h"

class QPainter;
class QWidget;

namespace app {

// The thin line along a library row's bottom edge.
void paintRowDivider(QPainter& p, const QWidget& row, const Theme& theme);

}  // namespace app
