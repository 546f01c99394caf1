#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace app {

struct Theme;

// The pieces the library's dialog bodies share: a column without margins and
// themed lines of text that follow the theme when it changes.
struct DialogBody {
  static QVBoxLayout* column(QWidget* body);
  // A wrapping line in the body text colour.
  static QLabel* line(const QString& text, const QString& objectName);
  // A smaller, muted note.
  static QLabel* note(const QString& text, const QString& objectName);
  // A line of `pixelSize` whose colour the theme gives.
  static QLabel* themed(const QString& text, const QString& objectName, int pixelSize,
                        std::function<QColor(const Theme&)> color);
};

}  // namespace app
