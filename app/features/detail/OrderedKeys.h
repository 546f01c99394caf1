#pragma once

#include <QString>
#include <QStringList>

namespace app {

// A set of text keys in the order they were added.
class OrderedKeys {
 public:
  bool contains(const QString& key) const { return keys_.contains(key); }
  void insert(const QString& key) {
    if (!keys_.contains(key)) keys_.append(key);
  }
  void remove(const QString& key) { keys_.removeAll(key); }
  void clear() { keys_.clear(); }
  bool isEmpty() const { return keys_.isEmpty(); }
  qsizetype size() const { return keys_.size(); }
  const QStringList& keys() const { return keys_; }

 private:
  QStringList keys_;
};

}  // namespace app
