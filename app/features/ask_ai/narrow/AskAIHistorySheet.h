#pragma once

#include "features/ask_ai/widgets/AskAIHistoryList.h"

namespace app {

class ApiClient;
class DialogRoute;

// "Your Chats", the narrow layout's history sheet: the shared history list
// with a chevron on each row and a bin in place of the phone's swipe. A
// chosen session is handed over and the sheet stays open: the caller closes
// it. A deletion the service took says "Session deleted". UI thread only.
class AskAIHistorySheet : public AskAIHistoryList {
  Q_OBJECT

 public:
  AskAIHistorySheet(ApiClient& api, OnSelect onSelect, QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window; the route closes it.
  static DialogRoute* show(QWidget* context, ApiClient& api, OnSelect onSelect);
  static AskAIHistorySheet* of(DialogRoute* route);
};

}  // namespace app
