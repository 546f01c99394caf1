#pragma once

#include <QString>

namespace app {

// Where a file's media is stored; only the wire string matters to the app.
enum class ProviderType { s3, s3Plugin, s3Request, idb, staticProvider, s3Team };

// The value whose wire string equals text exactly; any other text gives s3.
ProviderType providerTypeFromString(const QString& text);
QString wireString(ProviderType provider);

}  // namespace app
