/*
 * Serves list rows straight from the history object and keeps no copy of them, so the history has
 * to outlive the model.
 */
#include "features/settings/account/DictationHistoryModel.h"

#include "features/dictation/DictationHistory.h"
#include "features/settings/account/DictationCardDelegate.h"

namespace app {

DictationHistoryModel::DictationHistoryModel(DictationHistory& history, QObject* parent)
    : QAbstractListModel(parent), history_(history) {
  // A full reset makes attached views read everything again, whatever the change was.
  connect(&history, &DictationHistory::changed, this, [this] {
    beginResetModel();
    endResetModel();
  });
}

QString DictationHistoryModel::shownTime(const QDateTime& createdAt) {
  // QDateTime::toString names months in English whatever the locale.
  return createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy HH:mm"));
}

int DictationHistoryModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent gets 0.
  return parent.isValid() ? 0 : int(history_.dictationHistory().size());
}

QVariant DictationHistoryModel::data(const QModelIndex& index, int role) const {
  const auto& history = history_.dictationHistory();
  // The list can be shorter than when the index was made; such a row gets an empty value instead
  // of a read past the end.
  if (!index.isValid() || index.row() >= history.size()) return {};
  const DictationItem& item = history.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return item.text;
    case DictationCardDelegate::kTimeRole:
      return shownTime(item.createdAt);
    case kIdRole:
      return item.id;
    default:
      return {};
  }
}

}  // namespace app
