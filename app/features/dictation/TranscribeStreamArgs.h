#pragma once

#include <QString>

namespace app {

// One transcription socket's query.
struct TranscribeStreamArgs {
  QString responseFormat = QStringLiteral("verbose_json");
  QString language;  // the output language code
};

}  // namespace app
