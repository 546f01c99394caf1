#pragma once

#include "services/models/Word.h"

#include <QList>
#include <QString>

namespace app {

// A short line of the transcript shown over the video: its words in order,
// their texts joined with single spaces, and the time from the first word's
// start to the last word's end (seconds).
struct CaptionSlice {
  QList<Word> words;
  QString text;
  double startTime = 0;
  double endTime = 0;

  static CaptionSlice of(QList<Word> words);
};

}  // namespace app
