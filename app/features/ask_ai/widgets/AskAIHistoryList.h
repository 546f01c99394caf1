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

// The stored sessions of the Ask AI history, as the desktop dialog and the
// narrow sheet both show them: a spinner while loading, "Failed to load
// history" with Retry, the empty text, or one row per session in the
// service's order. The bin asks "Delete Session" first; the row goes at
// once and a refusal by the service reloads the list with an error toast.
// Work that ends after the list is gone changes nothing. UI thread only.
class AskAIHistoryList : public QWidget {
  Q_OBJECT

 public:
  using OnSelect = std::function<void(const MultiFileSession&)>;

  struct Options {
    QString confirmText;
    bool toastOnDeleted = false;  // "Session deleted"
    bool chevron = false;
    int titleWidth = 480;
  };

  AskAIHistoryList(ApiClient& api, OnSelect onSelect, Options options, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const QList<MultiFileSession>& sessions() const { return sessions_; }

  QCoro::Task<> loadSessions();
  QCoro::Task<> deleteSession(QString id);
  QCoro::Task<> deleteConfirmed(QString id);
  // Hands the session over; the desktop dialog also closes.
  virtual void choose(const MultiFileSession& session);

 protected:
  const OnSelect& onSelect() const { return onSelect_; }

 private:
  void rebuild();

  MultiFileSessionService service_;
  OnSelect onSelect_;
  Options options_;
  QList<MultiFileSession> sessions_;
  bool loading_ = true;
  std::optional<QString> error_;
  QVBoxLayout* body_ = nullptr;
};

}  // namespace app
