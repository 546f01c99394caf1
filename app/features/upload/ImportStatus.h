#pragma once

#include <QString>

namespace app {

// The state of one link import, in the order it moves through them.
enum class ImportStatus { initiating, pending, downloading, processing, completed, failed };

QString valueName(ImportStatus status);

}  // namespace app
