#pragma once

#include "features/dictation/DictationItem.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QStackedWidget;

namespace app {

class DialogRoute;
class DictationCardDelegate;
class DictationEditSheet;
class DictationHistory;
class DictationHistoryModel;

// The saved dictations as cards. The list, its load and its edits are the
// history holder's; the screen starts the load after its first frame while
// the holder has none, copies a card's text and edits it in a sheet.
class DictationHistoryScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Body { loading, list, empty };

  DictationHistoryScreen(DictationHistory& history, bool wide, std::function<void()> onBack,
                         QWidget* parent = nullptr);
  ~DictationHistoryScreen() override;

  // The text an edit saves, or none: the trimmed input, when not empty and
  // not the stored text (so stored edge blanks are saved away).
  static std::optional<QString> textToSave(const QString& stored, const QString& typed);

  Body body() const;
  QListView* list() const { return list_; }
  DictationCardDelegate* delegate() const { return delegate_; }
  DictationEditSheet* editSheet() const;

  void showEditDialog(const DictationItem& item);
  // The sheet's Save: closes it, then saves when textToSave gives a text.
  void saveEdit(const DictationItem& item, const QString& typed);
  QCoro::Task<> updateDictation(QString id, QString text);
  void copyToClipboard(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void onClicked(const QModelIndex& index, const QPoint& at);
  void closeSheet();

  DictationHistory& history_;
  bool wide_;
  DictationHistoryModel* model_;
  DictationCardDelegate* delegate_;
  QStackedWidget* stack_;
  QListView* list_;
  QPointer<DialogRoute> route_;
  QPointer<DictationEditSheet> sheet_;
};

}  // namespace app
