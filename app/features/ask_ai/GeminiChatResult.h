#pragma once

#include <QString>

#include <optional>

namespace app {

// The outcome of one question to the AI proxy.
struct GeminiChatResult {
  QString text;  // empty when there is no answer
  bool success = false;  // an answer text was read
  std::optional<QString> errorMessage;  // for the user
};

}  // namespace app
