/*
 * Opens the shared history list as a bottom sheet and finds it again inside its route. The
 * behaviour comes from the base class; this one only fixes its options and sizes.
 */
#include "features/ask_ai/narrow/AskAIHistorySheet.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "theme.h"
#include "widgets/DialogRoute.h"
#include "widgets/StretchyBottomSheet.h"

namespace app {
namespace {

AskAIHistoryList::Options sheetOptions() {
  AskAIHistoryList::Options options;
  options.confirmText = QStringLiteral("This action cannot be undone.");
  options.toastOnDeleted = true;
  options.chevron = true;
  options.titleWidth = AskAIMetrics::AskAINarrow::historyTitleWidth;
  return options;
}

}  // namespace

AskAIHistorySheet::AskAIHistorySheet(ApiClient& api, OnSelect onSelect, QWidget* parent)
    : AskAIHistoryList(api, std::move(onSelect), sheetOptions(), parent) {
  setObjectName(QStringLiteral("askAiHistorySheet"));
  setMinimumHeight(AskAIMetrics::AskAINarrow::historyMinHeight);
}

DialogRoute* AskAIHistorySheet::show(QWidget* context, ApiClient& api, OnSelect onSelect) {
  // Created without a parent and handed to the sheet; of() relies on it ending up somewhere below
  // the returned route.
  auto* body = new AskAIHistorySheet(api, std::move(onSelect));
  StretchyBottomSheet::Fractions fractions;
  fractions.maxHeight = 0.7;  // at most 70 % of the screen
  return StretchyBottomSheet::push(context, body, QStringLiteral("Your Chats"), {}, fractions);
}

AskAIHistorySheet* AskAIHistorySheet::of(DialogRoute* route) {
  // Gives null for a null route as well as for a route that holds no history sheet, so callers
  // must check the result.
  return route ? route->findChild<AskAIHistorySheet*>() : nullptr;
}

}  // namespace app
