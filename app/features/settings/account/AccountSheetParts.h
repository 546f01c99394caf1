#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace app {

// The column of an account sheet on `sheet`: a header row with a "Cancel"
// text button (`cancelName`) and the centred title below it.
QVBoxLayout* makeAccountSheetColumn(QWidget* sheet, const QString& title, const char* cancelName,
                                    std::function<void()> onCancel);
// The sheet's full-width button in `fill`.
QPushButton* makeAccountSheetButton(const QString& text, const QColor& fill, const char* name, QWidget* parent);

}  // namespace app
