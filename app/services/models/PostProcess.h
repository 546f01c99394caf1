#pragma once

#include <QJsonObject>

namespace app {

// The AI outputs of a recording, keyed by output name. The shapes of the
// values belong to the post-processing and template features.
struct PostProcess {
  QJsonObject systemPromptResponses;
  QJsonObject userPromptResponses;

  static PostProcess fromJson(const QJsonObject& json);
  friend bool operator==(const PostProcess&, const PostProcess&) = default;
};

}  // namespace app
