#pragma once

#include <QObject>
#include <QStringList>

namespace engine {

// Hands links opened with the app ("vantrel://...") to the app library: the
// ones the process was started with, and later ones that another launch
// forwarded to this running instance.
class LinkDispatcher : public QObject {
  Q_OBJECT

 public:
  explicit LinkDispatcher(QObject* parent = nullptr);

  // Command-line arguments that look like links (scheme://...).
  static QStringList linksIn(const QStringList& arguments);

  void setInitialLinks(QStringList links) { initialLinks_ = std::move(links); }
  // The links the process was started with; empty when none.
  const QStringList& initialLinks() const { return initialLinks_; }

  // Called by the runner for every forwarded link.
  void deliver(const QString& link);

 signals:
  void linkReceived(const QString& link);

 private:
  QStringList initialLinks_;
};

}  // namespace engine
