/*
 * Turns a backup record into compact JSON and back. Writing takes the struct as it stands; reading
 * checks the kind of each value it uses and stops at the first failure, so a caller gets a full
 * record or none. The small helpers fix the accepted form of dates, whole numbers and texts, and
 * the date writer and date reader must be changed together.
 */
#include "runner/backup/SegmentBackupMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace runner {
namespace {

// Conversion to UTC comes first, because that is what makes Qt end the text with the "Z" that
// parseDate requires. The fraction of a second is cut, not rounded: 14:05:09.740 is stored as
// 14:05:09Z.
QString dateText(const QDateTime& when) {
  QDateTime whole = when.toUTC();
  whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
  return whole.toString(Qt::ISODate);
}

// Only the stored form: 2026-03-01T14:05:09Z.
std::optional<QDateTime> parseDate(const QJsonValue& value) {
  static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
  if (!value.isString() || !form.match(value.toString()).hasMatch()) return std::nullopt;
  QDateTime when = QDateTime::fromString(value.toString(), Qt::ISODate);
  // The pattern checks the shape only: 2026-02-30T10:00:00Z fits it but is no real day, and is
  // refused here.
  if (!when.isValid()) return std::nullopt;
  return when.toUTC();
}

// JSON numbers arrive as doubles, which hold every whole number exactly only up to 2^53, the bound
// used here. So 3.0 gives 3, while 3.5 and the text "3" give none. Negative values pass.
std::optional<qint64> integer(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9007199254740992.0) return std::nullopt;
  return qint64(d);
}

// A missing key yields an undefined value, which is no string and so gives none. An empty text is
// accepted.
std::optional<QString> text(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

// Counted from the list at each call, so the number cannot fall out of step with the entries.
qint64 SegmentBackupMetadata::segmentCount() const {
  return std::count_if(segments.begin(), segments.end(), [](const FMP4SegmentInfo& s) { return s.isMedia(); });
}

bool SegmentBackupMetadata::hasInitEntry() const {
  return std::any_of(segments.begin(), segments.end(), [](const FMP4SegmentInfo& s) { return s.isInit(); });
}

QByteArray SegmentBackupMetadata::toJson() const {
  QJsonArray entries;
  for (const FMP4SegmentInfo& s : segments) {
    entries.append(QJsonObject{{QStringLiteral("index"), s.index},
                               {QStringLiteral("type"), s.type},
                               {QStringLiteral("size"), s.size}});
  }
  QJsonObject object{{QStringLiteral("id"), id},
                     {QStringLiteral("teamId"), teamId},
                     {QStringLiteral("folderId"), folderId},
                     {QStringLiteral("fileName"), fileName},
                     {QStringLiteral("recordingType"), segmentBackupRecordingTypeName(recordingType)},
                     {QStringLiteral("contentType"), contentType},
                     {QStringLiteral("segments"), entries},
                     {QStringLiteral("createdAt"), dateText(createdAt)},
                     {QStringLiteral("lastModified"), dateText(lastModified)}};
  if (fileId) object.insert(QStringLiteral("fileId"), *fileId);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The caller may pass a null `error`. It is written only on failure, so after a success it still
// holds whatever it held before.
std::optional<SegmentBackupMetadata> SegmentBackupMetadata::fromJson(const QByteArray& json, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<SegmentBackupMetadata> {
    if (error) *error = why;
    return std::nullopt;
  };
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  if (parse.error != QJsonParseError::NoError) return fail(parse.errorString());
  if (!doc.isObject()) return fail(QStringLiteral("not a JSON object"));
  const QJsonObject o = doc.object();

  SegmentBackupMetadata m;
  const auto id = text(o, "id");
  const auto teamId = text(o, "teamId");
  const auto folderId = text(o, "folderId");
  const auto fileName = text(o, "fileName");
  const auto contentType = text(o, "contentType");
  if (!id || !teamId || !folderId || !fileName || !contentType) return fail(QStringLiteral("missing or mistyped text field"));
  m.id = *id;
  m.teamId = *teamId;
  m.folderId = *folderId;
  m.fileName = *fileName;
  m.contentType = *contentType;

  // A missing key and an explicit null both leave fileId unset; any other kind that is not text
  // refuses the record.
  const QJsonValue fileId = o.value(QLatin1String("fileId"));
  if (fileId.isString()) {
    m.fileId = fileId.toString();
  } else if (!fileId.isUndefined() && !fileId.isNull()) {
    return fail(QStringLiteral("fileId is not a text"));
  }

  // For a missing or non-text value toString gives an empty text, which names no type, so the
  // check below refuses it.
  const auto type = segmentBackupRecordingTypeFromName(o.value(QLatin1String("recordingType")).toString());
  if (!o.value(QLatin1String("recordingType")).isString() || !type) return fail(QStringLiteral("unknown recordingType"));
  m.recordingType = *type;

  const auto createdAt = parseDate(o.value(QLatin1String("createdAt")));
  const auto lastModified = parseDate(o.value(QLatin1String("lastModified")));
  if (!createdAt || !lastModified) return fail(QStringLiteral("date not in the stored form"));
  m.createdAt = *createdAt;
  m.lastModified = *lastModified;

  const QJsonValue segments = o.value(QLatin1String("segments"));
  if (!segments.isArray()) return fail(QStringLiteral("segments is not a list"));
  for (const QJsonValue& value : segments.toArray()) {
    // For a value that is no object this gives an empty one, so the reads below find nothing. One
    // bad entry refuses the whole record, while an empty list is accepted.
    const QJsonObject entry = value.toObject();
    const auto index = integer(entry.value(QLatin1String("index")));
    const auto size = integer(entry.value(QLatin1String("size")));
    const auto kind = text(entry, "type");
    if (!value.isObject() || !index || !size || !kind) return fail(QStringLiteral("segment entry incomplete"));
    m.segments.append(FMP4SegmentInfo{*index, *kind, *size});
  }
  return m;
}

}  // namespace runner
