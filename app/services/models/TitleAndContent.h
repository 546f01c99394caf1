#pragma once

#include <QString>

namespace app {

// An AI answer split into a title and a body.
struct TitleAndContent {
  QString title;
  QString content;

  // The first level-1 heading (else level 2, else level 3) anywhere in the
  // text, else the first short plain line, else "AI Response".
  static TitleAndContent extractFromMarkdown(const QString& text);
  friend bool operator==(const TitleAndContent&, const TitleAndContent&) = default;
};

}  // namespace app
