#pragma once

#include "services/models/OrderedMap.h"

#include <QJsonObject>

namespace app {

// The AI outputs of a recording, keyed by output name. The system outputs are
// read by key only; the user outputs (template results) are shown in order,
// so they are held in an ordered map. A change is a new PostProcess: the
// system map is shared, the user map copied.
struct PostProcess {
  using Outputs = OrderedMap<QJsonObject>;

  QJsonObject systemPromptResponses;
  Outputs userPromptResponses;

  // The parsed answer has lost the service's key order, so the user outputs
  // are put in the order the service stores them: results whose key ends in
  // "_<epoch milliseconds>" oldest first, then every other key in key order.
  // Values that are not maps are left out.
  static PostProcess fromJson(const QJsonObject& json);
  static Outputs orderedOutputs(const QJsonObject& outputs);
  // Whether key is a stored result of that template: "template_<id>_<epoch ms>". The bare prefix
  // "template_<id>_" would also take another template's result whose id extends this one.
  static bool isStoredResultOf(const QString& key, const QString& templateId);
  friend bool operator==(const PostProcess&, const PostProcess&) = default;
};

}  // namespace app
