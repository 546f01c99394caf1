#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The outcome of one streamed question.
struct StreamingChatResult {
  std::optional<QString> sessionId;  // the answer's "x-session-id", on a 200 answer only
  std::optional<QStringList> autoSelectedFileIds;  // the stream's files event
  QString fullText;  // all the answer text received
  bool wasCancelled = false;
  // What onError was told: the answer did not come whole (refused, broken,
  // cut, empty). None for a whole answer and for a stop.
  std::optional<QString> failure;
};

}  // namespace app
