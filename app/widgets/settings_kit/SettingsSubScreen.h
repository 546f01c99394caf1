#pragma once

#include <QFont>
#include <QString>

#include <functional>

class QColor;
class QLabel;
class QScrollArea;
class QWidget;

namespace app {

// The frame of a settings sub-screen on `screen`: below the desktop width a
// header titled `title` whose back button (`backName`) runs `onBack`, then a
// frameless vertical scroll area that fills the rest, which is returned.
QScrollArea* makeSettingsSubScreen(QWidget* screen, bool desktop, const QString& title, const QString& backName,
                                   std::function<void()> onBack);

// A plain-text label of one size, weight and colour.
QLabel* makeSettingsText(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent);

}  // namespace app
