#pragma once

#include "features/ask_ai/ToolCallEvent.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// What a streamed question reports while it runs; an empty one is skipped.
// All are called on the UI thread, in the order the stream carries them.
struct StreamingChatCallbacks {
  std::function<void(const QString& fullTextSoFar)> onChunk;  // never a delta
  std::function<void(const QString& message)> onError;
  std::function<void(const QString& sessionId)> onSessionId;
  std::function<void(const QStringList& fileIds)> onFilesSelected;
  std::function<void(const ToolCallEvent& event)> onToolCall;
};

}  // namespace app
