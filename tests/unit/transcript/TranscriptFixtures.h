/*
 * Builders for the transcript tests' model objects: segments, words, a file with named speakers,
 * and AI outputs holding raw response texts. They fill in only what the tests vary and leave the
 * remaining fields at fixed or empty values.
 */
#pragma once

#include "services/models/CompactSegment.h"
#include "services/models/File.h"
#include "services/models/PostProcess.h"
#include "services/models/Speaker.h"
#include "services/models/TranscriptDataProps.h"
#include "services/models/Word.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace transcripttest {

// Segment times are whole milliseconds, while the words built below carry seconds as doubles; a
// word at 4.0 lines up with a segment starting at 4000.
inline app::CompactSegment segment(qint64 id, qint64 start, qint64 end, const QString& text,
                                   std::optional<QString> speaker = std::nullopt) {
  return app::CompactSegment{id, text, start, end, std::move(speaker), false};
}

inline app::Word word(const QString& text, double start, double end) { return app::Word{text, start, end, {}, {}}; }

// A file whose speaker map names the given ids.
inline app::File fileWithSpeakers(const QMap<QString, QString>& names) {
  app::File file;
  file.id = QStringLiteral("file_a1c4e8f0");
  file.name = QStringLiteral("Weekly product sync");
  app::TranscriptDataProps text;
  QMap<QString, app::Speaker> speakers;
  for (auto it = names.cbegin(); it != names.cend(); ++it) speakers.insert(it.key(), app::Speaker{it.value(), {}, {}, {}});
  text.speakers = speakers;
  file.textData = text;
  return file;
}

// Outputs holding SUMMARY_AND_PROMPTS and CHAPTERS response texts (absent when empty).
inline app::PostProcess outputs(const QString& summaryText, const QString& chaptersText = {}) {
  app::PostProcess post;
  // The check is for null, not for emptiness: QString() leaves the entry out, which tests use for
  // "no output", while a non-null empty text would be stored as a response.
  if (!summaryText.isNull()) {
    post.systemPromptResponses.insert("SUMMARY_AND_PROMPTS", QJsonObject{{"responseText", summaryText}});
  }
  if (!chaptersText.isNull()) post.systemPromptResponses.insert("CHAPTERS", QJsonObject{{"responseText", chaptersText}});
  return post;
}

}  // namespace transcripttest
