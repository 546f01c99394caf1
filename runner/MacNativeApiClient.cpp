/*
 * Keeps the base URL and token in one shared instance, set together and cleared together.
 */
#include "MacNativeApiClient.h"

#include "RunnerLog.h"

namespace runner {

MacNativeApiClient& MacNativeApiClient::shared() {
  static MacNativeApiClient client;
  return client;
}

void MacNativeApiClient::configure(const QString& newBaseUrl, const QString& newAuthToken) {
  baseUrl = newBaseUrl;
  authToken = newAuthToken;
  // Prints the URL only; the token stays out of the console.
  consoleLine(QStringLiteral("✅ MacNativeApiClient configured with base URL: ") + newBaseUrl);
}

void MacNativeApiClient::updateAuthToken(const QString& token) { authToken = token; }

// Resets to no value, which stays distinct from an empty string.
void MacNativeApiClient::clearConfiguration() {
  baseUrl.reset();
  authToken.reset();
}

}  // namespace runner
