#pragma once

#include <QAbstractListModel>
#include <QDateTime>

namespace app {

class DictationHistory;

// The dictation history as list rows, in its order, rebuilt whenever the
// history notifies. UI thread only.
class DictationHistoryModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kIdRole = Qt::UserRole + 2;

  explicit DictationHistoryModel(DictationHistory& history, QObject* parent = nullptr);

  // A stored time in the viewer's local time: "MMM d, yyyy HH:mm".
  static QString shownTime(const QDateTime& createdAt);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  DictationHistory& history_;
};

}  // namespace app
