#pragma once

#include "features/dictation/DictationItem.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace app {

class DictationService;

// The signed-in user's saved dictations, newest first: loaded from the
// service once (or again on refresh), a dictation just saved put at the head,
// an edit saved on the service and then shown. Emits changed() whenever the
// list or its loading flag changes. The settings holder owns it, empties it
// at sign-out and keeps its operations under their old names; the history
// screen reads it. UI thread only.
class DictationHistory : public QObject {
  Q_OBJECT

 public:
  // Both are asked at each operation, not kept.
  struct Sources {
    std::function<DictationService&()> service;
    // The signed-in user's id; empty when nobody is signed in.
    std::function<QString()> ownerId;
  };

  explicit DictationHistory(Sources sources, QObject* parent = nullptr);
  ~DictationHistory() override;

  const QList<DictationItem>& dictationHistory() const { return items_; }
  // A load from the service has succeeded.
  bool isDictationHistoryLoaded() const { return isLoaded_; }
  bool isLoadingDictationHistory() const { return isLoading_; }

  // Skipped when loaded (unless forced) or while a load runs; without a
  // signed-in user nothing is asked. Never raises.
  QCoro::Task<> loadDictationHistory(bool force = false);
  QCoro::Task<> refreshDictationHistory();
  // A dictation just saved on the service goes to the head (empty title, the
  // user as owner, created now); notifies.
  void addDictationToHistory(const QString& id, const QString& text);
  // Saves on the service, then replaces the item of that id if listed.
  // Raises the service's failure.
  QCoro::Task<> updateDictationInHistory(QString id, QString text);
  // Sign-out: emptied and not loaded; an operation still running leaves the
  // list alone when it ends. Notifies.
  void clear();

 signals:
  void changed();

 private:
  Sources sources_;
  QList<DictationItem> items_;
  bool isLoaded_ = false;
  bool isLoading_ = false;
  quint64 generation_ = 0;  // bumped by clear()
};

}  // namespace app
