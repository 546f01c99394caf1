#include "services/models/SegmentEditRecord.h"

#include "services/models/JsonReader.h"

namespace app {
namespace {

// The records read the time as the strict reader does for an absent date:
// they depend on nothing of the app, so not on its clock either.
IsoDateTime localNow() { return IsoDateTime::now(); }

}  // namespace

SegmentEditRecord SegmentEditRecord::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SegmentEditRecord e;
  e.id = r.text(QStringLiteral("id"));
  e.segmentId = r.text(QStringLiteral("segmentId"));
  e.text = r.text(QStringLiteral("text"));
  const auto created = r.optionalDateTime(QStringLiteral("createdAt"));
  e.createdAt = created ? created->toLocal() : localNow();
  e.userId = r.optionalText(QStringLiteral("userId"));
  e.userName = r.optionalText(QStringLiteral("userName"));
  return e;
}

SegmentEditRecord SegmentEditRecord::placeholder(const QString& key) {
  SegmentEditRecord e;
  e.segmentId = key;
  e.createdAt = localNow();
  return e;
}

QJsonObject SegmentEditRecord::toJson() const {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("segmentId"), segmentId},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("createdAt"), createdAt.toLocal().toIsoString()},
                     {QStringLiteral("userId"), userId ? QJsonValue(*userId) : QJsonValue()},
                     {QStringLiteral("userName"), userName ? QJsonValue(*userName) : QJsonValue()}};
}

}  // namespace app
