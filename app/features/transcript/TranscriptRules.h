#pragma once

#include "services/models/CompactSegment.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace app {


// What the transcript page lists and copies, decided apart from drawing.
struct TranscriptRules {
  enum class Content { notAvailable, noMatches, translating, rows };

  struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  // The first segment, in list order, with startTime <= ms < endTime.
  static std::optional<qint64> activeSegmentId(const QList<CompactSegment>& segments, qint64 ms);
  // The segments whose text holds the query, in any case; all when it is empty.
  static QList<CompactSegment> listed(const QList<CompactSegment>& shown, const QString& query);
  static Content content(bool hasSegments, bool hasListed, bool translating);

  // Where the query occurs in the text, ignoring case and taken literally.
  // Searched in the text itself: lower-casing first can change its length.
  static QList<Range> searchMarks(QStringView text, QStringView query);

  // "MM:SS", from one hour "HH:MM:SS"; under a second "00:00".
  static QString formatSegmentTime(qint64 ms);
  static QString htmlEscape(const QString& text);

  using NameOf = std::function<QString(const std::optional<QString>& speakerId)>;
  static QString copyHtml(const QList<CompactSegment>& segments, const NameOf& nameOf);
  static QString copyPlain(const QList<CompactSegment>& segments, const NameOf& nameOf);
};

}  // namespace app
