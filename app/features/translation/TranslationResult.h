#pragma once

#include "services/models/CompactSegment.h"

#include <QList>

namespace app {

// The translated transcript of one request.
struct TranslationResult {
  QList<CompactSegment> segments;
  bool cached = false;  // the service answered from a translation it had stored
};

}  // namespace app
