#pragma once

#include <QString>
#include <QWidget>

namespace app {

// The page of a public shared recording, opened with its share id. For now
// it names the share and offers to go back; loading and playing it comes
// with the sharing feature.
class SharedContentScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SharedContentScreen(QString sharedId, QWidget* parent = nullptr);
  const QString& sharedId() const { return sharedId_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString sharedId_;
};

}  // namespace app
