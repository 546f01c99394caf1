/*
 * Reads a bookmarked public share and presents it as a library File. Reading also checks keys that
 * are then dropped; what is kept, the resource and the time of the bookmark, is all that toFile
 * has to work from.
 */
#include "services/models/SharedWithMeBookmark.h"

#include "services/models/JsonReader.h"

namespace app {

SharedWithMeBookmark SharedWithMeBookmark::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Not kept, but must be texts.
  if (!r.optionalText(QStringLiteral("_id"))) r.optionalText(QStringLiteral("id"));
  r.optionalText(QStringLiteral("userId"));
  r.optionalText(QStringLiteral("shareId"));
  SharedWithMeBookmark b;
  b.resource = r.record<SharedResource>(QStringLiteral("resource"));
  b.createdAt = r.dateTime(QStringLiteral("createdAt"));
  return b;
}

File SharedWithMeBookmark::toFile() const {
  File f(ProviderType::s3);
  f.id = resource.id;
  f.name = resource.name;
  f.teamId = resource.teamId;
  // Neither an owner nor a space is kept with a bookmark, so both are empty.
  f.ownerId = QString();
  f.spaceId = QString();
  // The file's creation time is that of the bookmark; the resource carries no time of its own.
  f.createdAt = createdAt;
  // A missing provider becomes empty text here, while the two thumbnail fields below are passed on
  // as optionals.
  f.providerKey = resource.provider.value_or(QString());
  f.thumbProviderKey = resource.thumbProviderKey;
  f.thumbUrl = resource.thumbUrl;
  return f;
}

}  // namespace app
