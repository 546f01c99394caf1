#pragma once

#include "features/ask_ai/widgets/AskAIHistoryList.h"

namespace app {

class ApiClient;
class DialogRoute;

// The body of the desktop Ask AI history dialog ("Recent Sessions", 600 by
// 500): the shared history list, whose chosen session closes the dialog
// before it is handed on. UI thread only.
class DesktopAskAIHistoryModal : public AskAIHistoryList {
  Q_OBJECT

 public:
  DesktopAskAIHistoryModal(ApiClient& api, OnSelect onSelect, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window; a tap outside closes it.
  static DialogRoute* show(QWidget* context, ApiClient& api, OnSelect onSelect);
  // The body inside a route opened here.
  static DesktopAskAIHistoryModal* of(DialogRoute* route);

  // "1 file • 1h ago", "0 files • Just now".
  static QString subtitle(const MultiFileSession& session, const QDateTime& now);

  void choose(const MultiFileSession& session) override;
};

}  // namespace app
