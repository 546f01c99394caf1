/*
 * Converts pending library entries to and from their stored JSON, copies them with changes and
 * words their status line. fromJson and toJson use the same keys, so what toJsonString gives can
 * be read again. Reading is strict about ids, names and the date but lenient about type and state,
 * which have fallbacks. statusMessage takes its text from plainStatus and puts the recovery prefix
 * before it where needed.
 */
#include "services/models/PendingItem.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace app {

PendingItem PendingItem::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  PendingItem p;
  p.id = r.requiredText(QStringLiteral("id"));
  // Read as a raw value, so that a missing or non-text type ends as fileUpload, just as an unknown
  // name does, instead of failing the item.
  const QJsonValue type = r.value(QStringLiteral("type"));
  p.type = type.isString() ? pendingItemTypeFromName(type.toString()) : PendingItemType::fileUpload;
  p.displayName = r.requiredText(QStringLiteral("displayName"));
  p.teamId = r.requiredText(QStringLiteral("teamId"));
  p.folderId = r.requiredText(QStringLiteral("folderId"));
  p.createdAt = r.requiredDateTime(QStringLiteral("createdAt"));
  // Same leniency as for the type: a missing or non-text state becomes failed, like an unknown
  // name.
  const QJsonValue state = r.value(QStringLiteral("state"));
  p.state = state.isString() ? pendingItemStateFromName(state.toString()) : PendingItemState::failed;
  // Any number: Qt writes 0.0 and 1.0 as "0" and "1", so the stored text of a
  // fractional progress may read back as an integer.
  p.progress = r.optionalNumber(QStringLiteral("progress"));
  p.errorMessage = r.optionalText(QStringLiteral("errorMessage"));
  p.localBackupPath = r.optionalText(QStringLiteral("localBackupPath"));
  p.segmentBackupId = r.optionalText(QStringLiteral("segmentBackupId"));
  p.retryCount = r.integer(QStringLiteral("retryCount"));
  if (const auto ms = r.optionalInteger(QStringLiteral("recordingDurationMs"))) {
    // Past this the microseconds would not fit in 64 bits.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
    // The limit is 9223372036854775 ms. The check must come before the assignment below, which
    // multiplies by 1000 to get microseconds and would overflow on a larger value.
    if (*ms > kLimit || *ms < -kLimit)
      JsonReader::fail(QStringLiteral("recordingDurationMs"), QStringLiteral("duration is out of range"));
    p.recordingDuration = std::chrono::milliseconds(*ms);
  }
  p.sourceUrl = r.optionalText(QStringLiteral("sourceUrl"));
  p.originalFilePath = r.optionalText(QStringLiteral("originalFilePath"));
  p.contentType = r.optionalText(QStringLiteral("contentType"));
  p.fileSize = r.optionalInteger(QStringLiteral("fileSize"));
  // Absent or not a boolean counts as false, which fits toJson leaving the key out for items that
  // were not recovered.
  const QJsonValue recovered = r.value(QStringLiteral("recovered"));
  p.recovered = recovered.isBool() && recovered.toBool();
  return p;
}

QJsonObject PendingItem::toJson() const {
  QJsonValue durationMs(QJsonValue::Null);
  // The cast cuts toward zero: 1999 microseconds are stored as 1 ms and read back as 1000. Without
  // a duration the key is still written, as null.
  if (recordingDuration)
    durationMs = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(*recordingDuration).count());
  QJsonObject json{{QStringLiteral("id"), id},
          {QStringLiteral("type"), valueName(type)},
          {QStringLiteral("displayName"), displayName},
          {QStringLiteral("teamId"), teamId},
          {QStringLiteral("folderId"), folderId},
          {QStringLiteral("createdAt"), createdAt.toIsoString()},
          {QStringLiteral("state"), valueName(state)},
          {QStringLiteral("progress"), JsonWriter::orNull(progress)},
          {QStringLiteral("errorMessage"), JsonWriter::orNull(errorMessage)},
          {QStringLiteral("localBackupPath"), JsonWriter::orNull(localBackupPath)},
          {QStringLiteral("segmentBackupId"), JsonWriter::orNull(segmentBackupId)},
          {QStringLiteral("retryCount"), retryCount},
          {QStringLiteral("recordingDurationMs"), durationMs},
          {QStringLiteral("sourceUrl"), JsonWriter::orNull(sourceUrl)},
          {QStringLiteral("originalFilePath"), JsonWriter::orNull(originalFilePath)},
          {QStringLiteral("contentType"), JsonWriter::orNull(contentType)},
          {QStringLiteral("fileSize"), JsonWriter::orNull(fileSize)}};
  if (recovered) json.insert(QStringLiteral("recovered"), true);
  return json;
}

QByteArray PendingItem::toJsonString() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }

// An absent change means "keep", so an optional field can be replaced but not cleared: an old
// errorMessage stays in the copy after a move from failed to uploading. The new state is taken as
// given; isForwardTransition is not consulted here.
PendingItem PendingItem::copyWith(const Changes& changes) const {
  PendingItem copy = *this;
  if (changes.errorMessage) copy.errorMessage = changes.errorMessage;
  // Equality compares ids only, so a copy given a different id no longer equals its source, while
  // a copy with any other change still does.
  if (changes.id) copy.id = *changes.id;
  if (changes.localBackupPath) copy.localBackupPath = changes.localBackupPath;
  if (changes.progress) copy.progress = changes.progress;
  if (changes.recordingDuration) copy.recordingDuration = changes.recordingDuration;
  if (changes.retryCount) copy.retryCount = *changes.retryCount;
  if (changes.segmentBackupId) copy.segmentBackupId = changes.segmentBackupId;
  if (changes.state) copy.state = *changes.state;
  if (changes.recovered) copy.recovered = *changes.recovered;
  return copy;
}

namespace {

// Words the state without regard to recovery; the item's type alters only the active and failed
// texts.
QString plainStatus(const PendingItem& item) {
  const bool isRecording = item.type == PendingItemType::recording;
  switch (item.state) {
    case PendingItemState::preparing: return QStringLiteral("Preparing...");
    case PendingItemState::active: return isRecording ? QStringLiteral("Recording...") : QStringLiteral("Starting...");
    case PendingItemState::uploading:
      if (!item.progress) return QStringLiteral("Uploading...");
      // The small nudge keeps 0.29 * 100 (28.999…) at 29 while 0.999 stays 99.
      return QStringLiteral("Uploading %1%").arg(qint64(std::floor(*item.progress * 100 + 1e-9)));
    case PendingItemState::processing: return QStringLiteral("Processing...");
    case PendingItemState::completed: return QStringLiteral("Completed");
    case PendingItemState::failed: break;
  }
  // A recorded error message replaces the whole default text, including the retry hint.
  if (item.errorMessage) return *item.errorMessage;
  QString text = isRecording ? QStringLiteral("Recording interrupted") : QStringLiteral("Upload interrupted");
  // Either backup is enough for the hint: an interrupted recording with a localBackupPath reads
  // "Recording interrupted · Retry", one with neither path just "Recording interrupted".
  if (item.localBackupPath || item.segmentBackupId) text += QStringLiteral(" · Retry");
  return text;
}

}  // namespace

QString PendingItem::statusMessage() const {
  // The text is needed first because the test below looks at how it starts. A recovered item
  // uploading at 0.5 reads "Recovered · Uploading 50%", and once completed just "Completed".
  const QString text = plainStatus(*this);
  // A partial rebuild's own text already says it was recovered.
  if (!recovered || state == PendingItemState::completed || text.startsWith(QLatin1String("Recording recovered"))) {
    return text;
  }
  return QStringLiteral("Recovered · ") + text;
}

QString PendingItem::toString() const {
  // One arg call with four values fills all places in a single pass, so an id that itself contains
  // "%2" stays as it is; chained calls would substitute into it.
  return QStringLiteral("PendingItem(id: %1, type: %2, state: %3, displayName: %4)")
      .arg(id, valueName(type), valueName(state), displayName);
}

}  // namespace app
