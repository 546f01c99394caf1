#include "runner/upload/MacNativeApiClient.h"

#include "runner/support/RunnerLog.h"

namespace runner {

void MacNativeApiClient::configure(const QString& newBaseUrl, const QString& newAuthToken) {
  baseUrl = newBaseUrl;
  authToken = newAuthToken;
  consoleLine(QStringLiteral("✅ MacNativeApiClient configured with base URL: ") + newBaseUrl);
}

void MacNativeApiClient::updateAuthToken(const QString& token) { authToken = token; }

void MacNativeApiClient::clearConfiguration() {
  baseUrl.reset();
  authToken.reset();
}

}  // namespace runner
