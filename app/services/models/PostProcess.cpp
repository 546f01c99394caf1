#include "services/models/PostProcess.h"

#include "services/models/JsonReader.h"

namespace app {

PostProcess PostProcess::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return PostProcess{r.object(QStringLiteral("systemPromptResponses")),
                     r.object(QStringLiteral("userPromptResponses"))};
}

}  // namespace app
