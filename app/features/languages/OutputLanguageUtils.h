#pragma once

#include "features/languages/OutputLanguage.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class Preferences;

// The fixed list of output languages (99, in a fixed order) and the
// questions asked of it.
class OutputLanguageUtils {
 public:
  // The preference holding the language last chosen in the settings.
  static constexpr const char* kPreferenceKey = "outputLanguage";

  // The entry's name (codes compared lower-cased); "English" when none.
  static QString getLanguageName(const QString& code);
  // The whole list in list order.
  static const QList<OutputLanguage>& getSupportedLanguages();
  // All entries sorted by name, character code by character code.
  static QList<OutputLanguage> getAllLanguagesSorted();
  // "en", "es", "fr", "de", "zh-CN", "ja", "ko", "pt", "ru", "hi", in that order.
  static QList<OutputLanguage> getPopularLanguages();
  // Entries whose name or code contains the query (case-insensitive): an
  // exact code first, then names starting with it, then the rest, each by
  // lower-cased name. An empty query gives the sorted list.
  static QList<OutputLanguage> searchLanguages(const QString& query);

  // The settings' fetch of the output language (a code, empty for none).
  using SettingsFetch = std::function<QCoro::Task<QString>()>;
  // The settings' language, else the stored preference, else the system's
  // language. Never fails.
  static QCoro::Task<QString> getOutputLanguageWithFallback(SettingsFetch fromSettings, Preferences& preferences);
  // The same; with no store, no stored language is read.
  static QCoro::Task<QString> getOutputLanguageWithFallback(SettingsFetch fromSettings, Preferences* preferences);

  // The system locale's language when it is in the list, else "en".
  static QString getSystemLanguage();
  // The same for a locale's language code: deprecated codes ("iw", "in",
  // "ji", "jw", "mo") take their preferred values first.
  static QString systemLanguageFor(const QString& languageCode);
};

}  // namespace app
