#pragma once

namespace app {

// The answer of the dialog shown for a failed pending item.
enum class PendingItemAction { retry, cancel };

}  // namespace app
