/*
 * Pins down the list of output languages, the lookups and searches over it, the mapping of a
 * locale onto it, and the choice of one language from settings, stored preference and system. Most
 * tests walk a table of rows and add the row's name or input to the failure text, so one bad row
 * does not hide the others. The fallback test turns a row into a fetch coroutine through two small
 * helpers, one giving a value and one throwing, then checks both the result and the log line.
 */
#include "features/languages/OutputLanguageUtils.h"

#include "LogCapture.h"
#include "services/Preferences.h"

#include <QCoroTask>
#include <QSet>

#include <gtest/gtest.h>

// Readable failures.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

#include <stdexcept>

using app::OutputLanguage;
using app::OutputLanguageUtils;

namespace {

// Keeps order and repeats, so comparing with the result checks the order as well as the content.
QStringList namesOf(const QList<OutputLanguage>& languages) {
  QStringList names;
  for (const auto& language : languages) names << language.name;
  return names;
}

TEST(OutputLanguageList, HoldsNinetyNineDistinctCodesInListOrder) {
  const auto& list = OutputLanguageUtils::getSupportedLanguages();
  // An assertion, not an expectation: the fixed indexes below would run past the end of a shorter
  // list.
  ASSERT_EQ(list.size(), 99);
  EXPECT_EQ(list.first(), (OutputLanguage{"af", "Afrikaans"}));
  EXPECT_EQ(list[9], (OutputLanguage{"zh-CN", "Chinese (Simplified)"}));
  EXPECT_EQ(list[40], (OutputLanguage{"jw", "Javanese"}));
  EXPECT_EQ(list.last(), (OutputLanguage{"zu", "Zulu"}));
  // A repeated code collapses in the set, so one duplicate would leave 98 entries here.
  QSet<QString> codes;
  for (const auto& language : list) codes.insert(language.code);
  EXPECT_EQ(codes.size(), 99);
}

TEST(OutputLanguageList, NamesOfCodes) {
  struct Case {
    const char* name;
    QString code;
    QString expected;
  };
  // Lookup ignores case but needs the whole code: "ZH-cn" finds Chinese (Simplified), while "zh"
  // gets the same English as an unknown code.
  const std::vector<Case> cases = {
      {"mixed-case code", "ZH-cn", "Chinese (Simplified)"},
      {"three-letter code", "haw", "Hawaiian"},
      {"unknown code", "xx", "English"},
      {"empty code", "", "English"},
      {"language part alone is not a code", "zh", "English"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputLanguageUtils::getLanguageName(c.code), c.expected) << c.name;
  }
}

TEST(OutputLanguageList, SortedByNameCharacterByCharacter) {
  const QStringList names = namesOf(OutputLanguageUtils::getAllLanguagesSorted());
  ASSERT_EQ(names.size(), 99);
  // QString's operator< compares code units, not by locale, so the expected order is the same on
  // machines with different locales.
  QStringList expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // Not the list order: Albanian comes before Amharic and Arabic, Cebuano
  // after the Chinese ones in the list but before them by name.
  EXPECT_LT(names.indexOf("Cebuano"), names.indexOf("Chinese (Simplified)"));
  EXPECT_EQ(names.indexOf("Filipino (Tagalog)") + 1, names.indexOf("Finnish"));
}

TEST(OutputLanguageList, PopularInTheirOwnOrder) {
  // Sorted by name, this list would open with Chinese (Simplified) instead of English.
  QStringList codes;
  for (const auto& language : OutputLanguageUtils::getPopularLanguages()) codes << language.code;
  EXPECT_EQ(codes, (QStringList{"en", "es", "fr", "de", "zh-CN", "ja", "ko", "pt", "ru", "hi"}));
}

TEST(OutputLanguageSearch, OrdersExactCodeThenNamePrefixThenTheRest) {
  struct Case {
    const char* name;
    QString query;
    QStringList expected;
  };
  // Inside a group the order is by name. For "ha", Hausa leads by its code, Haitian Creole and
  // Hawaiian follow by prefix, then Amharic, Sinhala and Thai, which have "ha" further in.
  const std::vector<Case> cases = {
      {"code equal to the query first", "en",
       {"English", "Armenian", "Bengali", "French", "Slovenian"}},
      {"name prefixes before inner matches", "Ma",
       {"Macedonian", "Malagasy", "Malay", "Malayalam", "Maltese", "Maori", "Marathi", "German",
        "Myanmar (Burmese)", "Romanian", "Somali"}},
      {"matches by code only", "zh", {"Chinese (Simplified)", "Chinese (Traditional)"}},
      {"upper-case query finds the code", "ZH-TW", {"Chinese (Traditional)"}},
      {"exact code beats a name that starts with it", "ha", {"Hausa", "Haitian Creole", "Hawaiian", "Amharic", "Sinhala", "Thai"}},
      {"parenthesised part of a name", "burm", {"Myanmar (Burmese)"}},
      {"nothing matches", "qqq", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(OutputLanguageUtils::searchLanguages(c.query)), c.expected) << c.name;
  }
}

TEST(OutputLanguageSearch, EmptyQueryGivesTheSortedList) {
  EXPECT_EQ(OutputLanguageUtils::searchLanguages(""), OutputLanguageUtils::getAllLanguagesSorted());
}

TEST(SystemLanguage, MapsLocaleLanguagesOntoTheList) {
  struct Case {
    QString locale;
    QString expected;
  };
  // A deprecated code is replaced before the lookup. So "iw" ends as "he", and "jw" misses
  // although the list has it, because it is looked up as "jv". Unlike in getLanguageName, case
  // counts here.
  const std::vector<Case> cases = {
      {"de", "de"},
      {"zh", "en"},   // the list has only zh-CN and zh-TW
      {"jv", "en"},   // the list's Javanese is "jw"
      {"jw", "en"},   // deprecated: its preferred value is "jv"
      {"iw", "he"},  {"in", "id"}, {"ji", "yi"}, {"mo", "ro"},
      {"haw", "haw"}, {"C", "en"}, {"", "en"},
      {"DE", "en"},   // exact match only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputLanguageUtils::systemLanguageFor(c.locale), c.expected) << c.locale.toStdString();
  }
}

QCoro::Task<QString> settingsGives(QString code) { co_return code; }
// The unreachable co_return makes this a coroutine. Without it the exception would leave the call
// itself instead of being kept in the task and rethrown when awaited.
QCoro::Task<QString> settingsFails() {
  throw std::runtime_error("settings unavailable");
  co_return QString();
}

TEST(OutputLanguageFallback, SettingsThenPreferenceThenSystem) {
  // Read from the machine, so the rows that end at the system language hold under whatever locale
  // the tests run.
  const QString system = OutputLanguageUtils::getSystemLanguage();
  struct Case {
    const char* name;
    std::optional<QString> fromSettings;  // none: no settings holder
    bool settingsFail;
    std::optional<QString> preference;
    QString expected;
    QString logLine;
    bool storeGiven = true;
  };
  const std::vector<Case> cases = {
      {"settings win", QString("fr"), false, QString("de"), "fr", "✅ Got output language from settings: fr"},
      {"empty settings fall to the preference", QString(""), false, QString("de"), "de",
       "📋 Using cached output language: de"},
      {"no settings holder", std::nullopt, false, QString("ja"), "ja", "📋 Using cached output language: ja"},
      {"empty preference falls to the system", std::nullopt, false, QString(""), system,
       "🖥️ Falling back to system language: " + system},
      {"nothing stored", std::nullopt, false, std::nullopt, system, "🖥️ Falling back to system language: " + system},
      {"a failing settings fetch", std::nullopt, true, QString("de"), system,
       "⚠️ Error getting output language, falling back to system language: settings unavailable"},
      {"no store given reads none", QString(""), false, QString("de"), system,
       "🖥️ Falling back to system language: " + system, false},
  };
  for (const auto& c : cases) {
    // Log and store are new for each row, so a line or preference left by one row cannot satisfy
    // the next.
    sessiontest::LogCapture log;
    auto preferences = app::Preferences::inMemory();
    if (c.preference) preferences->setString("outputLanguage", *c.preference);
    OutputLanguageUtils::SettingsFetch fetch;
    // A throwing fetch skips the preference: that row stores "de" and still expects the system
    // language.
    if (c.settingsFail) {
      fetch = [] { return settingsFails(); };
    } else if (c.fromSettings) {
      const QString code = *c.fromSettings;
      fetch = [code] { return settingsGives(code); };
    }
    const QString got =
        QCoro::waitFor(c.storeGiven ? OutputLanguageUtils::getOutputLanguageWithFallback(fetch, *preferences)
                                    : OutputLanguageUtils::getOutputLanguageWithFallback(fetch, nullptr));
    EXPECT_EQ(got, c.expected) << c.name;
    // The value alone cannot tell the sources apart on a machine whose system language is "de";
    // the log line can.
    EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << log.messages().join('\n').toStdString();
  }
}

}  // namespace
