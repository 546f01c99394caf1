#pragma once

#include "features/ai_text/FileSharer.h"

#include <QStringList>

namespace testsupport {

// A save dialog that keeps no copy (as if cancelled) and remembers the files it was handed.
struct RecordingSharer : app::FileSharer {
  QStringList handed;
  QCoro::Task<std::optional<QString>> share(QString path, std::optional<QRect>, QString) override {
    handed << path;
    co_return std::nullopt;
  }
};

}  // namespace testsupport
