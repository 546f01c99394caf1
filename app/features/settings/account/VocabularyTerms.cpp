/*
 * Converts the vocabulary between its stored text and a list, and works out changed lists without
 * touching the one passed in. The caller gets either a complete new list or none when the input is
 * refused.
 */
#include "features/settings/account/VocabularyTerms.h"

namespace app {

QStringList VocabularyTerms::read(const QJsonValue& stored) {
  QStringList terms;
  if (!stored.isString()) return terms;
  for (const QString& piece : stored.toString().split(QLatin1Char('\n'))) {
    const QString term = piece.trimmed();
    if (!term.isEmpty()) terms << term;
  }
  return terms;
}

QString VocabularyTerms::write(const QStringList& terms) { return terms.join(QLatin1Char('\n')).trimmed(); }

std::optional<QStringList> VocabularyTerms::added(const QStringList& terms, const QString& typed) {
  const QString term = typed.trimmed();
  if (term.isEmpty() || terms.contains(term, Qt::CaseSensitive)) return std::nullopt;
  QStringList out = terms;
  out << term;
  return out;
}

std::optional<QStringList> VocabularyTerms::edited(const QStringList& terms, int index, const QString& typed) {
  if (index < 0 || index >= terms.size()) return std::nullopt;
  const QString term = typed.trimmed();
  // The list check is case-sensitive, so "Qt" may be changed to "qt" unless "qt" is already
  // listed.
  if (term.isEmpty() || term == terms.at(index) || terms.contains(term, Qt::CaseSensitive)) return std::nullopt;
  QStringList out = terms;
  out[index] = term;
  return out;
}

std::optional<QStringList> VocabularyTerms::removed(const QStringList& terms, int index) {
  if (index < 0 || index >= terms.size()) return std::nullopt;
  // Removal goes by text, not position: index 0 of a, b, a leaves only b.
  const QString term = terms.at(index);
  QStringList out;
  for (const QString& t : terms) {
    if (t != term) out << t;
  }
  return out;
}

}  // namespace app
