#pragma once

#include "services/models/PostProcess.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The current version of one template result: the entry the recording's
// outputs hold for the selected key (the stored result, the one still
// streaming, or the latest of the template), else the map the parent gave.
struct ResolvedTemplateResponse {
  std::optional<QJsonObject> map;
  std::optional<QString> key;
  bool streaming = false;
  bool processing = false;

  static ResolvedTemplateResponse resolve(const std::optional<QString>& templateKey,
                                          const std::optional<QJsonObject>& resultMap,
                                          const PostProcess::Outputs& outputs);
  // «template_abc_1712345678901» and «template_abc» give «template_abc_streaming».
  static std::optional<QString> deriveStreamingKey(const QString& key);

  // "responseText" as text (absent or null: empty); a flag counts only when exactly true.
  static QString responseText(const QJsonObject& map);
  static bool flag(const QJsonObject& map, const QString& name);
};

}  // namespace app
