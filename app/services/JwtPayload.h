#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The claims part of a JWT, read without checking the signature: the app
// only needs to know when its own token expires and whose it is.
class JwtPayload {
 public:
  // The second of three "."-separated base64url parts, as a JSON object;
  // none, with the reason in `error`, when the token does not have that shape.
  static std::optional<QJsonObject> decode(const QString& token, QString* error = nullptr);
  // Base64url with the padding the token leaves out; a length of 1 modulo 4 cannot be decoded.
  static std::optional<QByteArray> decodeBase64Url(const QString& part);
};

}  // namespace app
