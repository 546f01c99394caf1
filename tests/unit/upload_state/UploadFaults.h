#pragma once

#include "FakeService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace uploadtest {

// A 200 answer with `body` to every request under `pathPrefix`.
inline testsupport::ScriptedFault answer200(const char* pathPrefix, QJsonObject body) {
  testsupport::ScriptedFault fault;
  fault.pathPrefix = pathPrefix;
  fault.status = 200;
  fault.body = std::move(body);
  return fault;
}

// The upload URL request grants nothing.
inline testsupport::ScriptedFault noUploadGrants() {
  return answer200("/v2/files/upload/urls/",
                   {{"success", true}, {"data", QJsonObject{{"uploadParams", QJsonArray()}}}});
}

// The single upload's finalize says no, without a message.
inline testsupport::ScriptedFault refusedSingleFinalize() {
  return answer200("/v2/files/upload/finalize/",
                   {{"success", false}, {"data", QJsonObject{{"file", QJsonObject{{"id", "f"}}}}}});
}

}  // namespace uploadtest
