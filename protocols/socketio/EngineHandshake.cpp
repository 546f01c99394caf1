/*
 * Reads the JSON of an Engine.IO open packet and accepts it whole or not at all, so a caller never
 * sees a handshake with a missing id or time.
 */
#include "protocols/socketio/EngineHandshake.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace socketio {
namespace {

std::optional<std::chrono::milliseconds> positiveMs(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double ms = value.toDouble();
  // The range is tested first so that the cast to qint64 is well defined; 25000 passes, 0 and 1.5
  // do not.
  if (!(ms >= 1 && ms <= std::numeric_limits<qint32>::max()) || ms != double(qint64(ms))) return std::nullopt;
  return std::chrono::milliseconds(qint64(ms));
}

}  // namespace

std::optional<EngineHandshake> EngineHandshake::parse(QStringView json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
  // Malformed JSON gives a null document, which also ends here.
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject open = doc.object();
  const QJsonValue sid = open.value(QLatin1String("sid"));
  const auto interval = positiveMs(open.value(QLatin1String("pingInterval")));
  const auto timeout = positiveMs(open.value(QLatin1String("pingTimeout")));
  if (!sid.isString() || sid.toString().isEmpty() || !interval || !timeout) return std::nullopt;
  return EngineHandshake{sid.toString(), *interval, *timeout};
}

}  // namespace socketio
