#pragma once

#include <QString>

namespace runner {

// The part that one running part upload carries.
struct MacTaskInfo {
  QString sessionId;
  qint64 partNumber = 0;
  QString chunkFilePath;
  qint64 size = 0;
};

}  // namespace runner
