/*
 * Copies the fixture's first segment and first word, giving each copy its own times, and swaps the
 * copies in for the fixture's arrays; the other fields stay as read.
 */
#pragma once

// The details answer's "data" of a 2-hour recording: 1,500 segments and
// 20,000 words, grown from the record fixture so the shapes stay the service's.
#include "TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace benchdetails {

inline QJsonObject twoHourDetails() {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/file_details.json"));
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  QJsonObject data = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("data")).toObject();
  QJsonObject transcript = data.value(QStringLiteral("transcript")).toObject();
  const QJsonObject segment = transcript.value(QStringLiteral("compact_segments")).toArray().first().toObject();
  const QJsonObject word = transcript.value(QStringLiteral("words")).toArray().first().toObject();
  QJsonArray segments, words;
  for (int i = 0; i < 1500; ++i) {
    QJsonObject s = segment;
    s[QStringLiteral("id")] = i;
    // Seconds: 1500 steps of 4.8 make 7200, the two hours; the last segment runs from 7195.2 to
    // 7199.7.
    s[QStringLiteral("start")] = i * 4.8;
    s[QStringLiteral("end")] = i * 4.8 + 4.5;
    segments.append(s);
  }
  for (int i = 0; i < 20000; ++i) {
    QJsonObject w = word;
    // 20000 steps of 0.36 also make 7200, so words and segments cover the same span.
    w[QStringLiteral("start")] = i * 0.36;
    w[QStringLiteral("end")] = i * 0.36 + 0.3;
    words.append(w);
  }
  // `transcript` is a copy, so the new arrays reach `data` only once it is stored back.
  transcript[QStringLiteral("compact_segments")] = segments;
  transcript[QStringLiteral("words")] = words;
  data[QStringLiteral("transcript")] = transcript;
  return data;
}

}  // namespace benchdetails
