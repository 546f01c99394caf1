#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace app {

// The languages the two settings pickers offer, and the names the language
// section shows for a code.
struct LanguageOptions {
  struct Entry {
    QString label;
    std::optional<QString> value;  // none: "Auto", automatic detection
  };
  // "Auto" and the 8 popular languages (transcription), or the 8 alone (output).
  static QList<Entry> popular(bool withAuto);
  // The 49 other languages, the same in both pickers.
  static const QList<Entry>& others();
  // None: "Auto"; a code of the pickers' table: its label; another code the
  // output-language list knows: that list's name; else "English".
  static QString displayName(const std::optional<QString>& code);
};

}  // namespace app
