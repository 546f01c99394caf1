#pragma once

#include "features/deep_links/CloneShareResult.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace app {

// The "Clone Share Import" dialog. For now it tells the user that importing
// shared copies is not available yet and completes with nothing; the
// sharing feature imports the copy.
class CloneShareDialog {
 public:
  static QCoro::Task<std::optional<CloneShareResult>> show(QWidget* context, QString token);
};

}  // namespace app
