/*
 * Reads and writes the transcript state of a file record, with the same ten keys in both
 * directions. Every field is optional, and one without a value is still written, as null, so the
 * object has its full set of keys however far the transcript has got.
 */
#include "services/models/TranscriptDataProps.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

TranscriptDataProps TranscriptDataProps::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  TranscriptDataProps d;
  // The two times stay text, neither parsed nor moved to local time, so toJson writes them as they
  // were read.
  d.transcriptRequestedAt = r.optionalText(QStringLiteral("transcriptRequestedAt"));
  d.transcriptCompletedAt = r.optionalText(QStringLiteral("transcriptCompletedAt"));
  d.transcriptProviderKey = r.optionalText(QStringLiteral("transcriptProviderKey"));
  d.transcriptUrl = r.optionalText(QStringLiteral("transcriptUrl"));
  d.vttSubtitlesProviderKey = r.optionalText(QStringLiteral("vttSubtitlesProviderKey"));
  d.vttSubtitlesUrl = r.optionalText(QStringLiteral("vttSubtitlesUrl"));
  d.speakers = r.optionalRecordMap<Speaker>(QStringLiteral("speakers"));
  d.transcriptFailureReason = r.optionalText(QStringLiteral("transcriptFailureReason"));
  // Unlike the lists of the detail view's Transcript, this one can be unset, which is kept apart
  // from being empty.
  d.notes = r.optionalRecords<TimeStampedLine>(QStringLiteral("notes"));
  // The qualifier matters: this is the file record's own transcript type, not the app::Transcript
  // of the detail view.
  d.transcript = r.optionalRecord<file_data::Transcript>(QStringLiteral("transcript"));
  return d;
}

QJsonObject TranscriptDataProps::toJson() const {
  // A field added to the struct needs a line here and one in fromJson. Otherwise it is lost when a
  // record is written and read back, and the two no longer compare equal once it holds a value.
  return {{QStringLiteral("transcriptRequestedAt"), JsonWriter::orNull(transcriptRequestedAt)},
          {QStringLiteral("transcriptCompletedAt"), JsonWriter::orNull(transcriptCompletedAt)},
          {QStringLiteral("transcriptProviderKey"), JsonWriter::orNull(transcriptProviderKey)},
          {QStringLiteral("transcriptUrl"), JsonWriter::orNull(transcriptUrl)},
          {QStringLiteral("vttSubtitlesProviderKey"), JsonWriter::orNull(vttSubtitlesProviderKey)},
          {QStringLiteral("vttSubtitlesUrl"), JsonWriter::orNull(vttSubtitlesUrl)},
          {QStringLiteral("speakers"), JsonWriter::mapOrNull(speakers)},
          {QStringLiteral("transcriptFailureReason"), JsonWriter::orNull(transcriptFailureReason)},
          {QStringLiteral("notes"), JsonWriter::listOrNull(notes)},
          {QStringLiteral("transcript"), transcript ? QJsonValue(transcript->toJson()) : QJsonValue()}};
}

}  // namespace app
