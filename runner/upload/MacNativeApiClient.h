#pragma once

#include <QString>

#include <optional>

namespace runner {

// The runner's client of the multipart-upload routes: one per process, made
// by the composition root. Only its configuration exists so far; the upload
// routes come with the upload engine. Thread: main thread.
class MacNativeApiClient {
 public:
  virtual ~MacNativeApiClient() = default;

  // Read directly by callers; configured means both present (empty counts).
  std::optional<QString> baseUrl;
  std::optional<QString> authToken;
  bool isConfigured() const { return baseUrl.has_value() && authToken.has_value(); }

  virtual void configure(const QString& newBaseUrl, const QString& newAuthToken);
  virtual void updateAuthToken(const QString& token);
  virtual void clearConfiguration();
};

}  // namespace runner
