/*
 * Shows the shared history list inside a desktop modal and closes that modal once a session is
 * picked. The static opener builds the body, wraps it in the card and pushes the route; a later
 * pick comes back through choose, which pops the route and then calls the handler.
 */
#include "features/ask_ai/DesktopAskAIHistoryModal.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/widgets/AskAIHistoryRow.h"
#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"
#include "theme.h"

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAIPanel;

AskAIHistoryList::Options modalOptions() {
  AskAIHistoryList::Options options;
  options.confirmText = QStringLiteral("Delete this chat session? This cannot be undone.");
  options.titleWidth = Metrics::historyWidth - 120;
  return options;
}

}  // namespace

DesktopAskAIHistoryModal::DesktopAskAIHistoryModal(ApiClient& api, OnSelect onSelect, QWidget* parent)
    : AskAIHistoryList(api, std::move(onSelect), modalOptions(), parent) {
  setMinimumHeight(Metrics::historyHeight - 120);
}

DialogRoute* DesktopAskAIHistoryModal::show(QWidget* context, ApiClient& api, OnSelect onSelect) {
  auto* body = new DesktopAskAIHistoryModal(api, std::move(onSelect));
  auto* modal = new DesktopModal(QStringLiteral("Recent Sessions"), body, {});
  modal->setCardWidth(Metrics::historyWidth);
  modal->setMaxHeight(Metrics::historyHeight);
  return DialogRoute::push(context, modal, DialogRoute::Options{DesktopModal::barrierColor(), true});
}

DesktopAskAIHistoryModal* DesktopAskAIHistoryModal::of(DialogRoute* route) {
  return route ? route->findChild<DesktopAskAIHistoryModal*>() : nullptr;
}

QString DesktopAskAIHistoryModal::subtitle(const MultiFileSession& session, const QDateTime& now) {
  return AskAIHistoryRow::subtitle(session, now);
}

// Handler and session are copied to locals before the pop, so nothing after it reads a member of
// this widget or the passed reference. The handler thus runs with the dialog already popped; an
// empty handler just closes it.
void DesktopAskAIHistoryModal::choose(const MultiFileSession& session) {
  const OnSelect handOn = onSelect();
  const MultiFileSession chosen = session;
  DialogRoute::pop(this);
  if (handOn) handOn(chosen);
}

}  // namespace app
