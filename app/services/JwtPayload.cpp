/*
 * Reads the claims of a JWT: decode splits the token, decodeBase64Url turns the middle part into
 * bytes, and these are parsed as JSON. A failure at any step gives none.
 */
#include "services/JwtPayload.h"

#include <QJsonDocument>

namespace app {

std::optional<QByteArray> JwtPayload::decodeBase64Url(const QString& part) {
  QByteArray text = part.toLatin1();
  // Brings the length up to a multiple of four: 6 characters get "==" and decode to 4 bytes, 7 get
  // "=" and decode to 5.
  switch (text.size() % 4) {
    case 2: text += "=="; break;
    case 3: text += "="; break;
    default: break;
  }
  const auto result = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

std::optional<QJsonObject> JwtPayload::decode(const QString& token, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<QJsonObject> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QStringList parts = token.split(QLatin1Char('.'));
  // Empty parts count too, so "a..c" passes here and fails later, as empty text is not JSON.
  if (parts.size() != 3) return fail(QStringLiteral("a JWT has three parts, this one has %1").arg(parts.size()));
  const auto bytes = decodeBase64Url(parts[1]);
  if (!bytes) return fail(QStringLiteral("the payload is not base64url"));
  QJsonParseError parseError;
  // Qt reads the bytes as UTF-8.
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parseError);
  // An array is valid JSON and leaves no parse error, hence the separate message.
  if (!doc.isObject()) {
    return fail(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                            : QStringLiteral("the payload is not a JSON object"));
  }
  return doc.object();
}

}  // namespace app
