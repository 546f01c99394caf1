#pragma once

#include "services/models/File.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace app {

// "Selected Files": a card at the bottom centre of the window over a clear
// layer that closes it when tapped outside the card. It lists the ids the
// chip held when it opened, each with a remove button, and does not follow
// later changes of the choice; removing the last row closes it. UI thread only.
class FilesPopoverOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxCardWidth = 320;
  static constexpr int kBottomGap = 80;

  // Covers `window` at once.
  // `unavailable`: ids whose recording could not be fetched.
  FilesPopoverOverlay(QStringList ids, QHash<QString, File> cache, std::function<void(const QString&)> onRemove,
                      QWidget* window, QSet<QString> unavailable = {});

  // A known recording's name: cut to 22 characters and "..." past 25.
  static QString rowName(const QString& name);
  const QStringList& ids() const { return ids_; }
  QRect cardRect() const;
  void remove(const QString& id);
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildRows();
  void place();

  QStringList ids_;
  QHash<QString, File> cache_;
  QSet<QString> unavailable_;
  std::function<void(const QString&)> onRemove_;
  QWidget* card_ = nullptr;
  QLabel* title_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace app
