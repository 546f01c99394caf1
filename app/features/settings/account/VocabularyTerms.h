#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The custom vocabulary's stored form and its edit rules. Stored: the terms
// joined by "\n", the whole text trimmed. Read: split at "\n", each piece
// trimmed, empty pieces dropped, repeats kept. Terms added or edited here
// are trimmed, not empty and not equal (case-sensitive) to one listed.
struct VocabularyTerms {
  static constexpr const char* kKey = "customVocabulary";

  // A missing, null or non-text value reads as no terms.
  static QStringList read(const QJsonValue& stored);
  static QString write(const QStringList& terms);

  // The list with `typed` appended, or none when it is refused.
  static std::optional<QStringList> added(const QStringList& terms, const QString& typed);
  // The list with the term at `index` replaced, or none when nothing changes
  // (empty, the same term, one already listed, an index off the list).
  static std::optional<QStringList> edited(const QStringList& terms, int index, const QString& typed);
  // Every term equal to the one at `index` removed; none for an index off the list.
  static std::optional<QStringList> removed(const QStringList& terms, int index);
};

}  // namespace app
