/*
 * Keeps the page stack in pages_ and shows its last entry through a QStackedLayout. Every removal
 * takes the entry out first, then emits pagePopped, then schedules the page's deletion; showTop()
 * ends a change by raising the new top and emitting stackChanged. The static functions work on one
 * shared pointer to a navigator, which clears when that navigator goes.
 */
#include "widgets/navigation/AppNavigator.h"

#include "widgets/DialogRoute.h"

#include <QCoreApplication>
#include <QStackedLayout>

namespace app {

namespace {
QPointer<AppNavigator> g_current;
}  // namespace

AppNavigator::AppNavigator(std::function<QWidget*()> home, RouteFactory routes, QWidget* parent)
    : QWidget(parent), home_(std::move(home)), routes_(std::move(routes)), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("rootNavigator"));
  stack_->setContentsMargins(0, 0, 0, 0);
  // The first live navigator keeps this slot. It is set before home_() runs, so the home builder
  // can already use current().
  if (!g_current) g_current = this;
  if (home_) push(QString::fromLatin1(kHomeRoute), home_());
}

AppNavigator::~AppNavigator() {
  if (g_current == this) g_current = nullptr;
}

AppNavigator* AppNavigator::current() { return g_current; }

QWidget* AppNavigator::currentContext() {
  if (!g_current) return nullptr;
  QWidget* top = g_current->topPage();
  return top ? top : g_current.data();
}

void AppNavigator::afterFrame(std::function<void(AppNavigator&)> action) {
  // Queued on the application object, the action runs from the event loop. g_current is read then,
  // not captured now, so a navigator destroyed in between is skipped.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [action = std::move(action)] {
        if (g_current) action(*g_current);
      },
      Qt::QueuedConnection);
}

void AppNavigator::push(const QString& name, QWidget* page) {
  if (!page) return;
  pages_.push_back(Entry{name, page});
  stack_->addWidget(page);
  showTop();
}

bool AppNavigator::pushNamed(const QString& name, const QVariantMap& arguments) {
  QWidget* page = routes_ ? routes_(name, arguments) : nullptr;
  if (!page) return false;
  push(name, page);
  return true;
}

void AppNavigator::replaceAll(const QString& name, QWidget* page) {
  if (!page) return;
  // The new page goes in first so the window is never empty in between.
  pages_.push_back(Entry{name, page});
  stack_->addWidget(page);
  // Removes from the bottom up until only the new page at the back is left: with A, B and the new
  // page, pagePopped reports A, then B. removeTop() reports in the opposite direction.
  while (pages_.size() > 1) {
    Entry gone = pages_.front();
    pages_.erase(pages_.begin());
    emit pagePopped(gone.name, gone.page);
    if (gone.page) {
      stack_->removeWidget(gone.page);
      gone.page->deleteLater();
    }
  }
  showTop();
}

void AppNavigator::resetToHome() {
  // Sheets and dialogs over the window belong to the pages that go.
  if (QWidget* w = window()) {
    for (DialogRoute* route : w->findChildren<DialogRoute*>(Qt::FindDirectChildrenOnly)) route->close();
  }
  // A home page at the bottom is kept with its state rather than built again. stackChanged is
  // emitted even if nothing lay above it.
  if (!pages_.empty() && pages_.front().name == QLatin1String(kHomeRoute)) {
    while (pages_.size() > 1) removeTop();
    showTop();
  } else if (home_) {
    replaceAll(QString::fromLatin1(kHomeRoute), home_());
  }
}

bool AppNavigator::pop() {
  if (pages_.size() <= 1) return false;
  removeTop();
  showTop();
  return true;
}

void AppNavigator::popWhileNamed(const QString& name) {
  bool popped = false;
  while (pages_.size() > 1 && pages_.back().name == name) {
    removeTop();
    popped = true;
  }
  // One stackChanged covers the whole run of removed pages.
  if (popped) showTop();
}

void AppNavigator::removeTop() {
  Entry gone = pages_.back();
  pages_.pop_back();
  // Listeners see the shortened stack while the page object still exists.
  emit pagePopped(gone.name, gone.page);
  if (gone.page) {
    stack_->removeWidget(gone.page);
    gone.page->deleteLater();
  }
}

void AppNavigator::showTop() {
  if (QWidget* top = topPage()) stack_->setCurrentWidget(top);
  emit stackChanged();
}

QStringList AppNavigator::routeNames() const {
  QStringList names;
  for (const Entry& e : pages_) names.append(e.name);
  return names;
}

QString AppNavigator::topRoute() const { return pages_.empty() ? QString() : pages_.back().name; }

// The entry holds a QPointer, so this is also null when the top page was deleted elsewhere.
QWidget* AppNavigator::topPage() const { return pages_.empty() ? nullptr : pages_.back().page.data(); }

}  // namespace app
