#pragma once

#include "services/models/Speaker.h"
#include "services/models/TimeStampedLine.h"
#include "services/models/file_data/Transcript.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace app {

// The transcript state of a file record (its "textData").
struct TranscriptDataProps {
  std::optional<QString> transcriptRequestedAt;  // ISO text, kept as received
  std::optional<QString> transcriptCompletedAt;  // null until the transcript is done
  std::optional<QString> transcriptProviderKey;
  std::optional<QString> transcriptUrl;
  std::optional<QString> vttSubtitlesProviderKey;
  std::optional<QString> vttSubtitlesUrl;
  std::optional<QMap<QString, Speaker>> speakers;  // by speaker id
  std::optional<QString> transcriptFailureReason;
  std::optional<QList<TimeStampedLine>> notes;
  std::optional<file_data::Transcript> transcript;

  static TranscriptDataProps fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const TranscriptDataProps&, const TranscriptDataProps&) = default;
};

}  // namespace app
