#include "features/settings/account/DictationHistoryModel.h"

#include "features/settings/SettingsProvider.h"
#include "features/settings/account/DictationCardDelegate.h"

namespace app {

DictationHistoryModel::DictationHistoryModel(SettingsProvider& settings, QObject* parent)
    : QAbstractListModel(parent), settings_(settings) {
  connect(&settings, &SettingsProvider::changed, this, [this] {
    beginResetModel();
    endResetModel();
  });
}

QString DictationHistoryModel::shownTime(const QDateTime& createdAt) {
  // QDateTime::toString names months in English whatever the locale.
  return createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy HH:mm"));
}

int DictationHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(settings_.dictationHistory().size());
}

QVariant DictationHistoryModel::data(const QModelIndex& index, int role) const {
  const auto& history = settings_.dictationHistory();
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
