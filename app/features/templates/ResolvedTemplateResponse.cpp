/*
 * Finds the stored result that belongs to a template key and reads its state flags and text.
 * resolve() tries the key itself, then its streaming form, then a loose match; flag() and
 * responseText() read the JSON without failing on missing or oddly typed values.
 */
#include "features/templates/ResolvedTemplateResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace app {
namespace {

const QString kPrefix = QStringLiteral("template_");
const QString kStreaming = QStringLiteral("_streaming");

}  // namespace

// "summary" becomes "template_summary_streaming", and "template_42_7" becomes
// "template_42_streaming", as just the part up to the next underscore is kept. A key that already
// has the suffix comes back unchanged; "template_" and "template__7" give none, for want of an id.
std::optional<QString> ResolvedTemplateResponse::deriveStreamingKey(const QString& key) {
  if (key.isEmpty()) return std::nullopt;
  if (key.endsWith(kStreaming)) return key;
  QString rest = key;
  if (key.startsWith(kPrefix)) {
    rest = key.mid(kPrefix.size());
    if (rest.isEmpty()) return std::nullopt;
    const qsizetype cut = rest.indexOf(u'_');
    if (cut >= 0) rest = rest.left(cut);
    if (rest.isEmpty()) return std::nullopt;
  }
  return kPrefix + rest + kStreaming;
}

ResolvedTemplateResponse ResolvedTemplateResponse::resolve(const std::optional<QString>& templateKey,
                                                           const std::optional<QJsonObject>& resultMap,
                                                           const PostProcess::Outputs& outputs) {
  ResolvedTemplateResponse out;
  out.key = templateKey;
  out.map = resultMap;
  // An exact or streaming entry in outputs replaces the map the caller passed; without either,
  // that map stays.
  if (templateKey) {
    const auto take = [&](const QString& key, const QJsonObject& value) {
      out.key = key;
      out.map = value;
    };
    if (const QJsonObject* exact = outputs.find(*templateKey)) {
      take(*templateKey, *exact);
    } else if (const auto streaming = deriveStreamingKey(*templateKey); streaming && outputs.find(*streaming)) {
      take(*streaming, *outputs.find(*streaming));
    } else if (!out.map) {
      // Reached only when the caller passed no map. The loop does not stop at a match, so the last
      // key containing templateKey wins.
      for (const auto& [key, value] : outputs) {
        if (key.contains(*templateKey)) take(key, value);
      }
    }
  }
  if (out.map) {
    out.streaming = flag(*out.map, QStringLiteral("isStreaming"));
    out.processing = flag(*out.map, QStringLiteral("isProcessing"));
  }
  return out;
}

QString ResolvedTemplateResponse::responseText(const QJsonObject& map) {
  const QJsonValue v = map.value(QStringLiteral("responseText"));
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return QJsonValue(v).toVariant().toString();
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
  }
}

// Just the JSON boolean true counts; 1, "true" and a missing entry read as false.
bool ResolvedTemplateResponse::flag(const QJsonObject& map, const QString& name) {
  const QJsonValue v = map.value(name);
  return v.isBool() && v.toBool();
}

}  // namespace app
