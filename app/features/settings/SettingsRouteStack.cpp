/*
 * Keeps a vector of entries in step with a stacked layout, so the last entry is the page on show.
 * Each entry pairs a page with a promise: place() adds both and hands out the future, removeTop()
 * takes both away and fulfils the promise. The first entry, placed by the constructor, is the
 * floor that pop() refuses to remove. Pages still open at destruction have their promises finished
 * with an invalid value, so no awaiting caller is left hanging.
 */
#include "features/settings/SettingsRouteStack.h"

#include "features/settings/SettingsRoutes.h"

#include <QCoroFuture>
#include <QStackedLayout>

#include <array>

namespace app {
namespace {

// The pointers are weak: a destroyed stack's slot reads as null by itself, and an older stack
// dying late cannot clear the slot of its successor.
std::array<QPointer<SettingsRouteStack>, 2>& registry() {
  static std::array<QPointer<SettingsRouteStack>, 2> stacks;
  return stacks;
}

QPointer<SettingsRouteStack>& slot(SettingsRouteStack::Key key) { return registry()[key == SettingsRouteStack::Key::desktop ? 0 : 1]; }

}  // namespace

SettingsRouteStack::SettingsRouteStack(Key key, RootFactory root, PageFactory pages, QWidget* parent)
    : QWidget(parent), key_(key), root_(std::move(root)), pages_(std::move(pages)), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("settingsRouteStack"));
  stack_->setContentsMargins(0, 0, 0, 0);
  slot(key) = this;
  place(QString::fromLatin1(SettingsRoutes::kRoot), {});
}

SettingsRouteStack::~SettingsRouteStack() {
  // Whoever awaits a page still open hears that it closed without a value.
  for (Entry& entry : entries_) {
    if (entry.result) {
      entry.result->addResult(QVariant());
      entry.result->finish();
    }
  }
}

SettingsRouteStack* SettingsRouteStack::mounted(Key key) { return slot(key).data(); }

QCoro::Task<QVariant> SettingsRouteStack::pushOn(Key key, QString name, QVariantMap arguments) {
  SettingsRouteStack* stack = mounted(key);
  if (!stack) co_return QVariant();
  auto pushing = stack->push(std::move(name), std::move(arguments));
  QVariant value = co_await pushing;
  co_return value;
}

QCoro::Task<QVariant> SettingsRouteStack::push(QString name, QVariantMap arguments) {
  // Only locals are used after the await, so the stack may be destroyed while the caller waits.
  QFuture<QVariant> future = place(name, arguments);
  QVariant value = co_await future;
  co_return value;
}

void SettingsRouteStack::open(const QString& name, const QVariantMap& arguments) { place(name, arguments); }

QFuture<QVariant> SettingsRouteStack::place(const QString& name, const QVariantMap& arguments) {
  QWidget* page = nullptr;
  if (name != QLatin1String(SettingsRoutes::kRoot) && SettingsRoutes::titleFor(name) && pages_) {
    page = pages_(name, arguments);
  }
  // The entry keeps the requested name even when the list stands in for the page, so topRoute()
  // reports that name.
  if (!page) page = root_ ? root_() : new QWidget;
  Entry entry{name, page, std::make_shared<QPromise<QVariant>>()};
  entry.result->start();
  // Taken before the entry is moved into the vector, which leaves `entry.result` null.
  QFuture<QVariant> future = entry.result->future();
  entries_.push_back(std::move(entry));
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  if (entries_.size() > 1) emit pushed(name);
  return future;
}

bool SettingsRouteStack::pop(const QVariant& value) {
  if (entries_.size() <= 1) return false;
  // Copied first, because removeTop() destroys the entry that holds it.
  const QString name = entries_.back().name;
  removeTop(value);
  emit popped(name, topRoute());
  return true;
}

bool SettingsRouteStack::popPage(QWidget* inside, const QVariant& value) {
  // Starts above the list. With "/", A, B and `inside` in A, i is 1: B is popped with an invalid
  // value, then A with `value`.
  for (size_t i = 1; i < entries_.size(); ++i) {
    QWidget* page = entries_[i].page;
    if (!page || !(page == inside || page->isAncestorOf(inside))) continue;
    while (entries_.size() > i + 1) pop();
    return pop(value);
  }
  return false;
}

void SettingsRouteStack::popToRoot() {
  while (pop()) {
  }
}

void SettingsRouteStack::removeTop(const QVariant& value) {
  Entry entry = std::move(entries_.back());
  entries_.pop_back();
  if (entry.page) {
    stack_->removeWidget(entry.page);
    entry.page->hide();
    // Later: the pop may run inside one of the page's own signals.
    entry.page->deleteLater();
  }
  if (!entries_.empty() && entries_.back().page) stack_->setCurrentWidget(entries_.back().page);
  // Fulfilled last, when the entry is gone and the page below is current again.
  entry.result->addResult(value);
  entry.result->finish();
}

QString SettingsRouteStack::topRoute() const { return entries_.empty() ? QString() : entries_.back().name; }

QWidget* SettingsRouteStack::topPage() const { return entries_.empty() ? nullptr : entries_.back().page.data(); }

QStringList SettingsRouteStack::routeNames() const {
  QStringList names;
  for (const Entry& entry : entries_) names << entry.name;
  return names;
}

}  // namespace app
