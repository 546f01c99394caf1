/*
 * Looks up, sorts and searches a fixed table of output languages, and picks the language to write
 * in. The lookups and lists read one table that is built on first use and not changed afterwards;
 * the sorted and filtered lists are copies. The choice of language is a coroutine that tries the
 * settings, then the stored preference, then the system locale. The system locale's code is
 * checked against the table, while a code from the settings or the preference is returned as it
 * is.
 */
#include "features/languages/OutputLanguageUtils.h"

#include "services/Preferences.h"
#include "utils/Logger.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("OutputLanguageUtils"));
  return instance;
}

// The list is a function-local static, so the reference handed out by getSupportedLanguages()
// stays valid until the process shuts down. Its order is the table's own, which callers of that
// method see.
const QList<OutputLanguage>& languages() {
  static const QList<OutputLanguage> list = [] {
    const char* const pairs[][2] = {
        {"af", "Afrikaans"},      {"sq", "Albanian"},
        {"am", "Amharic"},        {"ar", "Arabic"},
        {"hy", "Armenian"},       {"az", "Azerbaijani"},
        {"bn", "Bengali"},        {"bg", "Bulgarian"},
        {"ceb", "Cebuano"},       {"zh-CN", "Chinese (Simplified)"},
        {"zh-TW", "Chinese (Traditional)"}, {"co", "Corsican"},
        {"cs", "Czech"},          {"da", "Danish"},
        {"nl", "Dutch"},          {"en", "English"},
        {"eo", "Esperanto"},      {"et", "Estonian"},
        {"tl", "Filipino (Tagalog)"}, {"fi", "Finnish"},
        {"fr", "French"},         {"fy", "Frisian"},
        {"gl", "Galician"},       {"ka", "Georgian"},
        {"de", "German"},         {"el", "Greek"},
        {"gu", "Gujarati"},       {"ht", "Haitian Creole"},
        {"ha", "Hausa"},          {"haw", "Hawaiian"},
        {"he", "Hebrew"},         {"hi", "Hindi"},
        {"hmn", "Hmong"},         {"hu", "Hungarian"},
        {"is", "Icelandic"},      {"ig", "Igbo"},
        {"id", "Indonesian"},     {"ga", "Irish"},
        {"it", "Italian"},        {"ja", "Japanese"},
        {"jw", "Javanese"},       {"kn", "Kannada"},
        {"kk", "Kazakh"},         {"km", "Khmer"},
        {"ko", "Korean"},         {"ku", "Kurdish"},
        {"ky", "Kyrgyz"},         {"lo", "Lao"},
        {"la", "Latin"},          {"lv", "Latvian"},
        {"lt", "Lithuanian"},     {"lb", "Luxembourgish"},
        {"mk", "Macedonian"},     {"mg", "Malagasy"},
        {"ms", "Malay"},          {"ml", "Malayalam"},
        {"mt", "Maltese"},        {"mi", "Maori"},
        {"mr", "Marathi"},        {"mn", "Mongolian"},
        {"my", "Myanmar (Burmese)"}, {"ne", "Nepali"},
        {"no", "Norwegian"},      {"ny", "Nyanja (Chichewa)"},
        {"ps", "Pashto"},         {"fa", "Persian"},
        {"pl", "Polish"},         {"pt", "Portuguese"},
        {"pa", "Punjabi"},        {"ro", "Romanian"},
        {"ru", "Russian"},        {"sm", "Samoan"},
        {"gd", "Scots Gaelic"},   {"sr", "Serbian"},
        {"st", "Sesotho"},        {"sn", "Shona"},
        {"sd", "Sindhi"},         {"si", "Sinhala"},
        {"sk", "Slovak"},         {"sl", "Slovenian"},
        {"so", "Somali"},         {"es", "Spanish"},
        {"su", "Sundanese"},      {"sw", "Swahili"},
        {"sv", "Swedish"},        {"tg", "Tajik"},
        {"ta", "Tamil"},          {"te", "Telugu"},
        {"th", "Thai"},           {"tr", "Turkish"},
        {"uk", "Ukrainian"},      {"ur", "Urdu"},
        {"uz", "Uzbek"},          {"vi", "Vietnamese"},
        {"cy", "Welsh"},          {"xh", "Xhosa"},
        {"yi", "Yiddish"},        {"yo", "Yoruba"},
        {"zu", "Zulu"},
    };
    QList<OutputLanguage> out;
    // Codes and names in the table are plain ASCII, so reading them as Latin-1 is exact; a name
    // with other characters would need another conversion.
    for (const auto& pair : pairs) out.append({QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])});
    return out;
  }();
  return list;
}

// The order here is the order getPopularLanguages() returns. A code must be spelled exactly as in
// the table, "zh-CN" and not "zh-cn", or that language is silently left out.
const QStringList& popularCodes() {
  static const QStringList codes{"en", "es", "fr", "de", "zh-CN", "ja", "ko", "pt", "ru", "hi"};
  return codes;
}

// QString's operator< compares UTF-16 code units, which is what "character
// code by character code" asks for; localeAwareCompare would not be.
bool byName(const OutputLanguage& a, const OutputLanguage& b) { return a.name < b.name; }


}  // namespace

// Case does not matter: "ZH-cn" gives "Chinese (Simplified)". An empty or unknown code gives
// "English", so the result does not tell a caller whether the code was found.
QString OutputLanguageUtils::getLanguageName(const QString& code) {
  const QString wanted = code.toLower();
  for (const OutputLanguage& language : languages()) {
    if (language.code.toLower() == wanted) return language.name;
  }
  return QStringLiteral("English");
}

const QList<OutputLanguage>& OutputLanguageUtils::getSupportedLanguages() { return languages(); }

QList<OutputLanguage> OutputLanguageUtils::getAllLanguagesSorted() {
  // A copy, because the shared table must keep its order.
  QList<OutputLanguage> sorted = languages();
  std::stable_sort(sorted.begin(), sorted.end(), byName);
  return sorted;
}

QList<OutputLanguage> OutputLanguageUtils::getPopularLanguages() {
  QList<OutputLanguage> popular;
  for (const OutputLanguage& language : languages()) {
    // Walking the table rather than the codes gives full entries with their names, but in table
    // order, so the sort below puts them in the order of popularCodes(): "en" at 0 comes before
    // "zh-CN" at 4.
    if (popularCodes().contains(language.code)) popular.append(language);
  }
  std::stable_sort(popular.begin(), popular.end(), [](const OutputLanguage& a, const OutputLanguage& b) {
    return popularCodes().indexOf(a.code) < popularCodes().indexOf(b.code);
  });
  return popular;
}

QList<OutputLanguage> OutputLanguageUtils::searchLanguages(const QString& query) {
  // An empty query means no filter, so the whole list comes back by name.
  if (query.isEmpty()) return getAllLanguagesSorted();
  const QString q = query.toLower();
  QList<OutputLanguage> matches;
  for (const OutputLanguage& language : languages()) {
    // The query may stand anywhere in the name or the code, and both sides are lowered so that
    // case does not matter.
    if (language.name.toLower().contains(q) || language.code.toLower().contains(q)) matches.append(language);
  }
  // Rank 0: the code is the query; 1: the name starts with it; 2: the rest.
  const auto rank = [&q](const OutputLanguage& language) {
    if (language.code.toLower() == q) return 0;
    return language.name.toLower().startsWith(q) ? 1 : 2;
  };
  // For "es", Spanish comes first because its code is the query, then Esperanto and Estonian,
  // whose names start with it, then names that only contain it, such as "Chinese (Simplified)".
  // Within a rank the lowered names decide.
  std::stable_sort(matches.begin(), matches.end(), [&rank](const OutputLanguage& a, const OutputLanguage& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra < rb;
    return a.name.toLower() < b.name.toLower();
  });
  return matches;
}

// Forwards to the pointer overload, for callers that have a store. The preferences are not copied,
// so they must stay alive until the task completes.
QCoro::Task<QString> OutputLanguageUtils::getOutputLanguageWithFallback(SettingsFetch fromSettings,
                                                                        Preferences& preferences) {
  auto task = getOutputLanguageWithFallback(std::move(fromSettings), &preferences);
  const QString code = co_await task;
  co_return code;
}

// The first non-empty code wins. An empty answer from the settings moves on to the stored
// preference, but an exception skips the preference and goes straight to the system language. The
// store is only read here: a code from the settings is not saved. It is used after the fetch has
// been awaited, so a non-null pointer must stay valid that long.
QCoro::Task<QString> OutputLanguageUtils::getOutputLanguageWithFallback(SettingsFetch fromSettings,
                                                                        Preferences* preferences) {
  // Declared outside the try so that both handlers can fill it and share one warning and one
  // fallback below.
  QString failure;
  try {
    // An empty function is allowed and means there are no settings to ask.
    if (fromSettings) {
      auto fetch = fromSettings();
      const QString code = co_await fetch;
      if (!code.isEmpty()) {
        logger().info(QStringLiteral("✅ Got output language from settings: ") + code);
        co_return code;
      }
    }
    // A null store and a missing key both become an empty string, which counts as nothing cached.
    const QString cached =
        preferences ? preferences->getString(QString::fromLatin1(kPreferenceKey)).value_or(QString()) : QString();
    if (!cached.isEmpty()) {
      logger().info(QStringLiteral("📋 Using cached output language: ") + cached);
      co_return cached;
    }
    const QString system = getSystemLanguage();
    logger().info(QStringLiteral("🖥️ Falling back to system language: ") + system);
    co_return system;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  logger().warning(QStringLiteral("⚠️ Error getting output language, falling back to system language: ") +
                   failure);
  co_return getSystemLanguage();
}

QString OutputLanguageUtils::getSystemLanguage() {
  // "en_US" or "en": the language is the part before the territory.
  const QString name = QLocale::system().name();
  return systemLanguageFor(name.section(QLatin1Char('_'), 0, 0));
}

// Takes a bare language code, first replacing a deprecated one: "iw" becomes "he", which the table
// has. The match is exact, with case, unlike in getLanguageName(), and a code the table lacks
// gives "en", so the result is a code from the table.
QString OutputLanguageUtils::systemLanguageFor(const QString& languageCode) {
  // The IANA registry's preferred values of deprecated two-letter codes.
  static const QHash<QString, QString> preferred{
      {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
      {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
      {QStringLiteral("mo"), QStringLiteral("ro")},
  };
  // The second argument is the default, so a code without a replacement passes through unchanged.
  const QString code = preferred.value(languageCode, languageCode);
  for (const OutputLanguage& language : languages()) {
    if (language.code == code) return code;
  }
  return QStringLiteral("en");
}

}  // namespace app
