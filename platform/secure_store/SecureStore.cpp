/*
 * Keeps one store for the process, built on the first call and shared afterwards.
 */
#include "platform/secure_store/SecureStore.h"

#include "platform/secure_store/KeychainSecureStore.h"

namespace platform {

SecureStore& SecureStore::system() {
  static KeychainSecureStore store(QString::fromLatin1(KeychainSecureStore::kServiceName));
  return store;
}

}  // namespace platform
