/*
 * Holds the fixed language tables for the pickers and turns a code back into a label. popular()
 * and others() supply the entries in display order; displayName() searches both tables first and
 * falls back to the output-language list. Each table is built on first use and shared from then
 * on.
 */
#include "features/settings/languages/LanguageOptions.h"

#include "features/languages/OutputLanguageUtils.h"

namespace app {
namespace {

// popular() copies this list, so adding Auto there leaves the shared table as it is.
const QList<LanguageOptions::Entry>& popularCoded() {
  static const QList<LanguageOptions::Entry> entries = {
      {"English", "en"}, {"Spanish", "es"},    {"French", "fr"},  {"German", "de"},
      {"Japanese", "ja"}, {"Portuguese", "pt"}, {"Italian", "it"}, {"Dutch", "nl"},
  };
  return entries;
}

}  // namespace

QList<LanguageOptions::Entry> LanguageOptions::popular(bool withAuto) {
  QList<Entry> entries;
  // Auto goes first and carries no code, so popular(true) gives 9 entries and popular(false) gives
  // 8.
  if (withAuto) entries.push_back({QStringLiteral("Auto"), std::nullopt});
  entries += popularCoded();
  return entries;
}

const QList<LanguageOptions::Entry>& LanguageOptions::others() {
  // Marathi before Maori, as the service's own list has them.
  static const QList<Entry> entries = {
      {"Afrikaans", "af"}, {"Arabic", "ar"},     {"Armenian", "hy"},  {"Azerbaijani", "az"}, {"Belarusian", "be"},
      {"Bosnian", "bs"},   {"Bulgarian", "bg"},  {"Catalan", "ca"},   {"Chinese", "zh"},     {"Croatian", "hr"},
      {"Czech", "cs"},     {"Danish", "da"},     {"Estonian", "et"},  {"Finnish", "fi"},     {"Galician", "gl"},
      {"Greek", "el"},     {"Hebrew", "he"},     {"Hindi", "hi"},     {"Hungarian", "hu"},   {"Icelandic", "is"},
      {"Indonesian", "id"}, {"Kannada", "kn"},   {"Kazakh", "kk"},    {"Korean", "ko"},      {"Latvian", "lv"},
      {"Lithuanian", "lt"}, {"Macedonian", "mk"}, {"Malay", "ms"},    {"Marathi", "mr"},     {"Maori", "mi"},
      {"Nepali", "ne"},    {"Norwegian", "no"},  {"Persian", "fa"},   {"Polish", "pl"},      {"Romanian", "ro"},
      {"Russian", "ru"},   {"Serbian", "sr"},    {"Slovak", "sk"},    {"Slovenian", "sl"},   {"Swahili", "sw"},
      {"Swedish", "sv"},   {"Tagalog", "tl"},    {"Tamil", "ta"},     {"Thai", "th"},        {"Turkish", "tr"},
      {"Ukrainian", "uk"}, {"Urdu", "ur"},       {"Vietnamese", "vi"}, {"Welsh", "cy"},
  };
  return entries;
}

QString LanguageOptions::displayName(const std::optional<QString>& code) {
  // Handled before the search because the code is dereferenced at the end.
  if (!code) return QStringLiteral("Auto");
  for (const QList<Entry>* list : {&popularCoded(), &others()}) {
    for (const Entry& entry : *list) {
      // The match is on the exact code: "de" gives "German", while "DE" matches nothing here and
      // goes on to the fallback.
      if (entry.value == code) return entry.label;
    }
  }
  // The chat's language menu offers more codes than the pickers do.
  return OutputLanguageUtils::getLanguageName(*code);
}

}  // namespace app
