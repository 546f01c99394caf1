/*
 * Turns speaker ids into the names shown in rows, put into copies and written into the AI's texts.
 * Each lookup walks a chain of sources and takes the first usable name, with "Speaker n" or the id
 * itself at the end. The suggestions and the text replacement both read the same JSON response
 * through one helper, which reports broken data separately from absent data. Replacer does its
 * gathering in the constructor, so that apply() needs only hash lookups followed by one pass for
 * leftover raw ids.
 */
#include "features/transcript/SpeakerNames.h"

#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

namespace app {
namespace {

const QRegularExpression& rawIdPattern() {
  static const QRegularExpression pattern(QStringLiteral("^SPEAKER_(\\d+)$"));
  return pattern;
}

// Ids count from zero and labels from one: SPEAKER_0 reads "Speaker 1". The caller must rule out
// the greatest qint64, as n + 1 would overflow.
QString speakerNumber(qint64 n) { return QStringLiteral("Speaker %1").arg(n + 1); }

// Every match replaced by what `with` makes of it, taken literally: QString::replace
// would read "\\1" or "$&" in a user's name as a back-reference.
template <typename With>
QString replaceMatches(const QString& text, const QRegularExpression& pattern, With with) {
  QString out;
  qsizetype from = 0;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Copies the text between the previous match and this one. In "a SPEAKER_0 b" that is "a ",
    // then the replacement follows, and the rest " b" is added after the loop.
    out += QStringView(text).mid(from, m.capturedStart() - from);
    out += with(m);
    from = m.capturedEnd();
  }
  out += QStringView(text).mid(from);
  return out;
}

// The "responseText" of a system output decoded as an object; none when absent.
std::optional<QJsonObject> outputObject(const PostProcess& postProcess, const QString& name, QString& error) {
  const QJsonValue output = postProcess.systemPromptResponses.value(name);
  // An absent output, or one without text, leaves the error untouched, while malformed JSON sets
  // it. Callers rely on this difference to decide whether to log.
  if (!output.isObject()) return std::nullopt;
  const QJsonValue text = output.toObject().value(QStringLiteral("responseText"));
  if (!text.isString()) return std::nullopt;
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8(), &parse);
  if (parse.error != QJsonParseError::NoError) {
    error = parse.errorString();
    return std::nullopt;
  }
  if (!doc.isObject()) {
    error = QStringLiteral("the response is not an object");
    return std::nullopt;
  }
  return doc.object();
}

}  // namespace

bool SpeakerNames::isRawSpeakerId(const QString& text) { return rawIdPattern().match(text).hasMatch(); }

std::optional<QString> SpeakerNames::numbered(const QString& id) {
  const QRegularExpressionMatch m = rawIdPattern().match(id);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = m.captured(1).toLongLong(&ok);
  // Digits too long for a number read as the id itself.
  if (!ok || n == std::numeric_limits<qint64>::max()) return std::nullopt;
  return speakerNumber(n);
}

std::optional<QString> SpeakerNames::givenName(const std::optional<File>& file, const QString& id) {
  if (!file || !file->textData || !file->textData->speakers) return std::nullopt;
  const auto& speakers = *file->textData->speakers;
  const auto it = speakers.constFind(id);
  // A stored name that is itself a raw id is passed over, so that the label can still come from a
  // suggestion or the number.
  if (it == speakers.cend() || it->name.isEmpty() || isRawSpeakerId(it->name)) return std::nullopt;
  return it->name;
}

QList<QJsonObject> SpeakerNames::suggestions(const PostProcess& postProcess) {
  static const Logger logger(QStringLiteral("SegmentItem"));
  const QJsonValue output = postProcess.systemPromptResponses.value(QStringLiteral("SUMMARY_AND_PROMPTS"));
  if (!output.isObject() || !output.toObject().value(QStringLiteral("responseText")).isString()) return {};
  QString error;
  const std::optional<QJsonObject> response = outputObject(postProcess, QStringLiteral("SUMMARY_AND_PROMPTS"), error);
  QList<QJsonObject> maps;
  if (response) {
    const QJsonValue list = response->value(QStringLiteral("speakers"));
    // toArray() on a value that is not an array is empty, so the loop is skipped and only the
    // error remains.
    if (!list.isArray()) error = QStringLiteral("no speakers list");
    for (const QJsonValue& entry : list.toArray()) {
      if (!entry.isObject()) {
        // One bad entry drops the whole list, since any error makes the function return nothing,
        // including the maps already gathered.
        error = QStringLiteral("a speakers entry is not an object");
        break;
      }
      maps.append(entry.toObject());
    }
  }
  if (!error.isEmpty()) {
    logger.fine(QStringLiteral("Error parsing speaker suggestions: ") + error);
    return {};
  }
  return maps;
}

QString SpeakerNames::rowLabel(const std::optional<QString>& speakerId, const std::optional<File>& file,
                               const QList<QJsonObject>& suggestions) {
  const QString id = speakerId.value_or(QString::fromLatin1(kNoId));
  if (auto name = givenName(file, id)) return *name;
  for (const QJsonObject& map : suggestions) {
    // Only the first map holding the id counts. Given {"SPEAKER_0": 5} and then {"SPEAKER_0":
    // "Ann"}, the label is "Speaker 1", not "Ann".
    if (!map.contains(id)) continue;
    // A value that is not text gives no label: the later rules decide.
    if (map.value(id).isString()) return map.value(id).toString();
    break;
  }
  return numbered(id).value_or(id);
}

QString SpeakerNames::copyName(const std::optional<QString>& speakerId, const QMap<QString, QString>& overrides,
                               const std::optional<File>& file) {
  if (!speakerId) return QStringLiteral("Speaker");
  // A missing override comes back as an empty string, so it falls through to the file's name just
  // like an empty or raw one.
  const QString override = overrides.value(*speakerId);
  if (!override.isEmpty() && !isRawSpeakerId(override)) return override;
  if (auto name = givenName(file, *speakerId)) return *name;
  return numbered(*speakerId).value_or(*speakerId);
}

QString SpeakerNames::replaceInText(const QString& text, const std::optional<File>& file,
                                    const PostProcess& postProcess) {
  if (text.isEmpty()) return text;
  // Gathers the names anew on each call. For many texts of the same file, keep one Replacer and
  // call its apply().
  return Replacer(file, postProcess).apply(text);
}

// Builds the table from written form to final name in two steps: the ids the file has names for,
// then the AI's labels for those same ids. With SPEAKER_0 named "Ann" and the AI map {"SPEAKER_0":
// "Host"}, both "SPEAKER_0" and "Host" lead to "Ann".
SpeakerNames::Replacer::Replacer(const std::optional<File>& file, const PostProcess& postProcess) {
  static const Logger logger(QStringLiteral("ChaptersSection"));
  QHash<QString, QString> given;
  if (file && file->textData && file->textData->speakers) {
    const auto& speakers = *file->textData->speakers;
    for (auto it = speakers.cbegin(); it != speakers.cend(); ++it) {
      if (!it->name.isEmpty() && !isRawSpeakerId(it->name)) given.insert(it.key(), it->name);
    }
  }
  names_ = given;
  QString error;
  if (const auto response = outputObject(postProcess, QStringLiteral("SUMMARY_AND_PROMPTS"), error)) {
    for (const QJsonValue& entry : response->value(QStringLiteral("speakers")).toArray()) {
      // Unlike suggestions(), a bad entry here is skipped and the others still count.
      if (!entry.isObject()) continue;
      const QJsonObject aliases = entry.toObject();
      for (auto it = aliases.begin(); it != aliases.end(); ++it) {
        // Looked up in the file's names, not in the growing table, so a label added earlier can't
        // be mistaken for an id. Labels of ids without a given name stay as the AI wrote them.
        const auto name = given.constFind(it.key());
        if (name == given.cend() || !it.value().isString()) continue;
        names_.insert(it.value().toString(), *name);
      }
    }
  } else if (!error.isEmpty()) {
    logger.warning(QStringLiteral("Error parsing SUMMARY_AND_PROMPTS for speaker names: ") + error);
  }
  QSet<qsizetype> lengths;
  for (auto it = names_.begin(); it != names_.end();) {
    // An empty key would match with length 0 in apply() and keep its loop from advancing. A key
    // equal to its name has nothing to replace.
    if (it.key().isEmpty() || it.key() == it.value()) {
      it = names_.erase(it);
      continue;
    }
    lengths.insert(it.key().size());
    ++it;
  }
  // Distinct key lengths, longest first, let apply() try "Ann Lee" (7) before "Ann" (3) at the
  // same place.
  lengths_ = QList<qsizetype>(lengths.cbegin(), lengths.cend());
  std::sort(lengths_.begin(), lengths_.end(), std::greater<>());
}

QString SpeakerNames::Replacer::apply(const QString& text) const {
  if (text.isEmpty()) return text;
  // Word characters as the regular expression's \b sees them with Unicode properties.
  const auto word = [&text](qsizetype i) {
    if (i < 0 || i >= text.size()) return false;
    const QChar c = text[i];
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
  };
  // A boundary lies where exactly one of the two neighbouring characters is a word character.
  // Positions outside the text count as non-word, so a word at either end of the text is bounded
  // too.
  const auto boundary = [&word](qsizetype i) { return word(i - 1) != word(i); };
  QString out;
  if (!names_.isEmpty()) {
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
      bool replaced = false;
      if (boundary(i)) {
        for (const qsizetype length : lengths_) {
          // Both ends must be boundaries: the key "Host" matches in "Host said" but not in
          // "Hostel", where position 4 lies inside the word.
          if (i + length > text.size() || !boundary(i + length)) continue;
          const auto name = names_.constFind(text.mid(i, length));
          if (name == names_.cend()) continue;
          // The name goes to the output while the index moves past the key in the source, so this
          // loop never reads an inserted name again. Two speakers whose names were swapped
          // therefore don't turn back into each other.
          out += *name;
          i += length;
          replaced = true;
          break;
        }
      }
      if (!replaced) out += text[i++];
    }
  } else {
    out = text;
  }
  // Runs after the names are in, so the ids it meets in the AI's own wording are those without a
  // given name: SPEAKER_2 becomes "Speaker 3". An id whose digits don't fit a number stays as it
  // is.
  static const QRegularExpression raw(QStringLiteral("\\bSPEAKER_(\\d+)\\b"));
  return replaceMatches(out, raw, [](const QRegularExpressionMatch& m) {
    return numbered(m.captured(0)).value_or(m.captured(0));
  });
}

}  // namespace app
