#include "platform/updater/UpdateSignature.h"

#include <sodium.h>

namespace platform::updater {

std::optional<QByteArray> decodePublicKey(const QString& base64) {
  const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  return decoded.decoded;
}

bool verifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
  return verifySignature(reinterpret_cast<const unsigned char*>(data.constData()), data.size(), signature, publicKey);
}

bool verifySignature(const unsigned char* data, qint64 size, const QByteArray& signature, const QByteArray& publicKey) {
  if (sodium_init() < 0 || size < 0) return false;
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), data,
                                     static_cast<unsigned long long>(size),
                                     reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

}  // namespace platform::updater
