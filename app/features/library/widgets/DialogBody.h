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
  static constexpr int kFieldGap = 16;  // from the text above to the field or list
  static constexpr int kNoteGap = 4;    // from a line to its note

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
