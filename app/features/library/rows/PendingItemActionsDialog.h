#pragma once

#include "services/models/PendingItem.h"
#include "services/models/PendingItemAction.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace app {

// "Upload Incomplete": what to do with a pending item that did not make it.
struct PendingItemActionsDialog {
  static constexpr int kNameLength = 28;

  // Resolves to the chosen action; none when dismissed by the barrier or the close dot.
  static QCoro::Task<std::optional<PendingItemAction>> show(QWidget* context, PendingItem item);
  // The sentence for the item's type, with its name quoted and cut at 28.
  static QString description(const PendingItem& item);
};

}  // namespace app
