#pragma once

#include "services/models/TeamInfo.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace app {

// The sheet shown instead of the deletion while the user owns two or more
// teams: it lists exactly the teams it counted, and Retry asks again.
class DeletionWarningSheet : public QWidget {
  Q_OBJECT

 public:
  DeletionWarningSheet(const QList<TeamInfo>& ownedTeams, std::function<void()> onRetry, std::function<void()> onCancel,
                       QWidget* parent = nullptr);
  const QStringList& listedTeams() const { return listed_; }

 private:
  QStringList listed_;
};

}  // namespace app
