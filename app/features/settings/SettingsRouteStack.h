#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QStackedLayout;

namespace app {

// The nested navigator of a settings host: a stack of named pages over the
// settings list, where each pushed route can be awaited for the value it is
// popped with (an invalid QVariant when it closes without one). The two
// hosts' stacks are reached by key from anywhere; a push on a key whose
// stack is not mounted does nothing. UI thread only.
class SettingsRouteStack : public QWidget {
  Q_OBJECT

 public:
  enum class Key { desktop, sheet };

  // The settings list (for "/" and for names outside the route table).
  using RootFactory = std::function<QWidget*()>;
  // The sub-screen of a route of the table; null: the list is shown instead.
  using PageFactory = std::function<QWidget*(const QString& name, const QVariantMap& arguments)>;

  // Mounts itself under `key` (a later stack of the same key takes over).
  SettingsRouteStack(Key key, RootFactory root, PageFactory pages, QWidget* parent = nullptr);
  ~SettingsRouteStack() override;

  // The stack mounted under `key`, or null.
  static SettingsRouteStack* mounted(Key key);
  // Pushes on the stack of `key` and awaits the route's value; at once an
  // invalid value when none is mounted.
  static QCoro::Task<QVariant> pushOn(Key key, QString name, QVariantMap arguments = {});

  QCoro::Task<QVariant> push(QString name, QVariantMap arguments = {});
  // Opens without waiting for the value.
  void open(const QString& name, const QVariantMap& arguments = {});
  // Pops the top page with `value`; false at the list.
  bool pop(const QVariant& value = {});
  // Pops the page that holds `inside` (and any above it) with `value`.
  bool popPage(QWidget* inside, const QVariant& value = {});
  void popToRoot();

  Key key() const { return key_; }
  QString topRoute() const;
  QWidget* topPage() const;
  QStringList routeNames() const;
  int depth() const { return int(entries_.size()); }

 signals:
  void pushed(const QString& name);
  // A page was popped and `top` is now shown (pop observers).
  void popped(const QString& name, const QString& top);

 private:
  struct Entry {
    QString name;
    QPointer<QWidget> page;
    std::shared_ptr<QPromise<QVariant>> result;
  };
  QFuture<QVariant> place(const QString& name, const QVariantMap& arguments);
  void removeTop(const QVariant& value);

  Key key_;
  RootFactory root_;
  PageFactory pages_;
  QStackedLayout* stack_;
  std::vector<Entry> entries_;
};

}  // namespace app
