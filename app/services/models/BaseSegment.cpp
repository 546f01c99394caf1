/*
 * Reads and writes the four keys of a timed transcript piece.
 */
#include "services/models/BaseSegment.h"

#include "services/models/JsonReader.h"

namespace app {

// Fills an existing object, so a derived segment can reuse it for the shared fields before reading
// its own.
void BaseSegment::readBase(const JsonReader& r) {
  id = r.integer(QStringLiteral("id"));
  start = r.number(QStringLiteral("start"));
  end = r.number(QStringLiteral("end"));
  text = r.text(QStringLiteral("text"));
}

BaseSegment BaseSegment::fromJson(const QJsonObject& json) {
  BaseSegment s;
  s.readBase(JsonReader(json));
  return s;
}

QJsonObject BaseSegment::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("start"), start},
          {QStringLiteral("end"), end},
          {QStringLiteral("text"), text}};
}

}  // namespace app
