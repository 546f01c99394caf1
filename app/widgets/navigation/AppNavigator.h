#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <vector>

class QStackedLayout;

namespace app {

// The root navigator: a stack of named pages filling the main window, the
// home page at the bottom. Code without a view context (services, state
// holders, callbacks) reaches it through current(); every navigation does
// nothing when there is no navigator.
class AppNavigator : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kHomeRoute = "/";

  // Builds the page of a named route with its arguments; null: no such route.
  using RouteFactory = std::function<QWidget*(const QString& name, const QVariantMap& arguments)>;

  AppNavigator(std::function<QWidget*()> home, RouteFactory routes, QWidget* parent = nullptr);
  ~AppNavigator() override;

  // The navigator of the main window, or null before the root view exists.
  static AppNavigator* current();
  // Its current context: the top page, for dialogs and toasts; null without a navigator.
  static QWidget* currentContext();
  // Runs `action` with the navigator once the current event has been handled
  // (the "next frame"); nothing happens when no navigator exists then.
  static void afterFrame(std::function<void(AppNavigator&)> action);

  void push(const QString& name, QWidget* page);
  // False when the route table has no page of that name.
  bool pushNamed(const QString& name, const QVariantMap& arguments = {});
  // The whole stack becomes this one page.
  void replaceAll(const QString& name, QWidget* page);
  // Dialogs over the window close and the stack goes back to a home page.
  void resetToHome();
  // Pops the top page unless it is the last one.
  bool pop();
  // Removes the pages of that name that lie on top of the stack.
  void popWhileNamed(const QString& name);

  QStringList routeNames() const;
  QString topRoute() const;
  QWidget* topPage() const;
  int depth() const { return int(pages_.size()); }

 signals:
  // A page was pushed, popped or replaced.
  void stackChanged();
  // A page left the stack; it is deleted later.
  void pagePopped(const QString& name, QWidget* page);

 private:
  struct Entry {
    QString name;
    QPointer<QWidget> page;
  };
  void removeTop();
  void showTop();

  std::function<QWidget*()> home_;
  RouteFactory routes_;
  QStackedLayout* stack_;
  std::vector<Entry> pages_;
};

}  // namespace app
