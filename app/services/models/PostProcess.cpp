#include "services/models/PostProcess.h"

#include "services/models/JsonReader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace app {
namespace {

// The creation time in a stored result's key "template_<id>_<ms>".
std::optional<qint64> storedAt(const QString& key) {
  const qsizetype cut = key.lastIndexOf(QLatin1Char('_'));
  if (cut < 0 || cut + 1 >= key.size()) return std::nullopt;
  bool ok = false;
  const qint64 ms = QStringView(key).mid(cut + 1).toLongLong(&ok);
  if (!ok || key.at(cut + 1) == QLatin1Char('+') || key.at(cut + 1) == QLatin1Char('-')) return std::nullopt;
  return ms;
}

}  // namespace

bool PostProcess::isStoredResultOf(const QString& key, const QString& templateId) {
  const QLatin1String lead("template_");
  const qsizetype prefix = lead.size() + templateId.size() + 1;  // "template_" + id + "_"
  if (key.size() <= prefix || !key.startsWith(lead) || QStringView(key).mid(lead.size(), templateId.size()) != templateId ||
      key.at(prefix - 1) != QLatin1Char('_')) {
    return false;
  }
  return std::all_of(key.cbegin() + prefix, key.cend(), [](QChar c) { return c.isDigit(); });
}

PostProcess::Outputs PostProcess::orderedOutputs(const QJsonObject& outputs) {
  struct Item {
    QString key;
    std::optional<qint64> at;
  };
  std::vector<Item> items;
  items.reserve(outputs.size());
  for (auto it = outputs.begin(); it != outputs.end(); ++it) items.push_back({it.key(), storedAt(it.key())});
  // The object iterates in key order already, so a stable sort keeps it among equals.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
    return a.at && *a.at < *b.at;
  });
  Outputs out;
  for (const auto& item : items) {
    // A value that is no map cannot be shown as a result; it is left out
    // rather than failing the whole recording.
    const QJsonValue v = outputs.value(item.key);
    if (v.isObject()) out.append(item.key, v.toObject());
  }
  return out;
}

PostProcess PostProcess::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  const QJsonObject user = r.object(QStringLiteral("userPromptResponses"));
  return PostProcess{r.object(QStringLiteral("systemPromptResponses")),
                     orderedOutputs(user)};
}

}  // namespace app
