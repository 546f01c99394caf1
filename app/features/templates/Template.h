#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// A named instruction that turns a recording's transcript into a document:
// a built-in of the catalogue (TemplatesData) or a personal template kept on
// the service. A plain value.
struct Template {
  QString id;
  QString title;
  QString description;
  bool featured = false;
  std::optional<QStringList> intents;
  QString prompt;
  std::optional<QString> systemPrompt;  // kept with personal templates, never sent with a run
  bool isCustom = false;

  // "id", "title" and "prompt" must be texts (a JsonReadError otherwise). A
  // record read from JSON counts as personal unless it says otherwise;
  // "intents" that is not a list gives none.
  static Template fromJson(const QJsonObject& json);
  // All eight keys in field order, nulls included.
  QJsonObject toJson() const;

  friend bool operator==(const Template&, const Template&) = default;
};

}  // namespace app
