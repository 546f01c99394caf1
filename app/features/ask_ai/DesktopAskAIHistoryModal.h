#pragma once

#include "features/ask_ai/MultiFileSession.h"
#include "features/ask_ai/MultiFileSessionService.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace app {

class ApiClient;
class DialogRoute;

// The body of the desktop Ask AI history dialog ("Recent Sessions", 600 by
// 500): the stored sessions, newest first as the service gives them, each
// opening on a tap and deleted after a "Delete Session" confirm. Work that
// ends after the dialog closed changes nothing. UI thread only.
class DesktopAskAIHistoryModal : public QWidget {
  Q_OBJECT

 public:
  using OnSelect = std::function<void(const MultiFileSession&)>;

  DesktopAskAIHistoryModal(ApiClient* api, OnSelect onSelect, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window; a tap outside closes it.
  static DialogRoute* show(QWidget* context, ApiClient* api, OnSelect onSelect);
  // The body inside a route opened here.
  static DesktopAskAIHistoryModal* of(DialogRoute* route);

  // "1 file • 1h ago", "0 files • Just now".
  static QString subtitle(const MultiFileSession& session, const QDateTime& now);

  bool isLoading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const QList<MultiFileSession>& sessions() const { return sessions_; }

  QCoro::Task<> loadSessions();
  // Asks first; the row goes at once, and a refusal by the service reloads the list.
  QCoro::Task<> deleteSession(QString id);
  QCoro::Task<> deleteConfirmed(QString id);
  void choose(const MultiFileSession& session);

 private:
  void rebuild();
  QWidget* buildRow(const MultiFileSession& session);

  MultiFileSessionService service_;
  OnSelect onSelect_;
  QList<MultiFileSession> sessions_;
  bool loading_ = true;
  std::optional<QString> error_;
  QVBoxLayout* body_ = nullptr;
};

}  // namespace app
