#pragma once

#include <QString>

#include <optional>

namespace app {

// One timed word of a transcript; times in seconds, unrounded.
struct Word {
  QString word;
  double start = 0;
  double end = 0;
  std::optional<double> confidence;
  std::optional<QString> speaker;
};

}  // namespace app
