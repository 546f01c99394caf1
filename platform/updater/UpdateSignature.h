#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::updater {

// The raw 32-byte Ed25519 public key from its base64 text; nothing when the
// text is not one.
std::optional<QByteArray> decodePublicKey(const QString& base64);

// True only when `signature` (64 bytes) is `publicKey`'s Ed25519 signature of
// exactly `data`.
bool verifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);
// The same over bytes in place (a mapped file).
bool verifySignature(const unsigned char* data, qint64 size, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace platform::updater
