#pragma once

#include "features/player/CaptionSlice.h"

#include <optional>

namespace app {

// Cuts timed words into caption slices and finds the slice for a position.
class CaptionSlicer {
 public:
  static constexpr int kMaxWords = 10;
  static constexpr double kMaxPauseS = 1.0;
  // How long a caption stays after its last word, and shows before its first.
  static constexpr double kLingerS = 0.3;

  // Words with a negative time are dropped. A slice breaks after 10 words and
  // at every pause longer than 1 s; the last word always joins the last slice.
  static QList<CaptionSlice> generateSlices(const QList<Word>& words);
  // The first slice that holds t (up to 0.3 s past its end), else the first
  // that starts within 0.3 s after t.
  static std::optional<CaptionSlice> getCurrentSlice(const QList<CaptionSlice>& slices, double t);
  // The index of the word spoken at `position` (bisection over the words, in
  // time order), or -1 in a pause.
  static int currentWordIndex(const CaptionSlice& slice, double position);
};

}  // namespace app
