#pragma once

#include "services/models/File.h"
#include "services/models/PostProcess.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace app {

// How a transcript shows and copies a speaker: the file's own names first,
// then the AI's suggestions, then "Speaker n" for the service's raw ids.
// Plain functions on the records; no state.
struct SpeakerNames {
  // The id a segment without a speaker is shown and renamed under.
  static constexpr const char* kNoId = "SPEAKER";

  // A name of the form SPEAKER_<digits> counts as no name.
  static bool isRawSpeakerId(const QString& text);
  // "Speaker <n + 1>" for SPEAKER_<n>; none for any other text.
  static std::optional<QString> numbered(const QString& id);
  // The file's non-empty, non-raw name of the id, if any.
  static std::optional<QString> givenName(const std::optional<File>& file, const QString& id);

  // The speaker maps of SUMMARY_AND_PROMPTS ("speakers"); none on broken
  // data (logged at debug level).
  static QList<QJsonObject> suggestions(const PostProcess& postProcess);

  // A row's label: the file's name, else the first suggestion holding the id
  // (with a text value), else "Speaker n", else the id. No id reads "SPEAKER".
  static QString rowLabel(const std::optional<QString>& speakerId, const std::optional<File>& file,
                          const QList<QJsonObject>& suggestions);
  // The name in copies: this view's rename, else the file's name, else
  // "Speaker n", else the id. No id reads "Speaker".
  static QString copyName(const std::optional<QString>& speakerId, const QMap<QString, QString>& overrides,
                          const std::optional<File>& file);

  // The AI's texts name speakers by raw id or by its own labels: both become
  // the names the user gave, and leftover raw ids "Speaker n". Whole words
  // only; names are inserted literally.
  static QString replaceInText(const QString& text, const std::optional<File>& file, const PostProcess& postProcess);

  // replaceInText's names, gathered once for many texts: one lookup table of
  // every name, so a text costs its own length whatever the number of
  // speakers. Where two names start at one place the longer one wins.
  class Replacer {
   public:
    Replacer(const std::optional<File>& file, const PostProcess& postProcess);
    QString apply(const QString& text) const;

   private:
    QHash<QString, QString> names_;
    QList<qsizetype> lengths_;  // of the names' keys, longest first
  };
};

}  // namespace app
