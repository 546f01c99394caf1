#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace app {

// A map from text keys that keeps its keys in insertion order; replacing the
// value of a present key keeps its place. Lookups are linear: the maps it
// holds (a recording's outputs, its in-flight runs, edit records) stay small.
template <typename T>
class OrderedMap {
 public:
  using Entry = std::pair<QString, T>;

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool contains(const QString& key) const { return indexOf(key) >= 0; }

  const T* find(const QString& key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &entries_[i].second;
  }
  T value(const QString& key, const T& fallback = T()) const {
    const T* found = find(key);
    return found ? *found : fallback;
  }

  void insert(const QString& key, T value) {
    const qsizetype i = indexOf(key);
    if (i >= 0) {
      entries_[i].second = std::move(value);
    } else {
      entries_.append({key, std::move(value)});
    }
  }
  // Appends without looking for the key: for callers whose keys are known to be new.
  void append(const QString& key, T value) { entries_.append({key, std::move(value)}); }

  bool remove(const QString& key) {
    const qsizetype i = indexOf(key);
    if (i < 0) return false;
    entries_.removeAt(i);
    return true;
  }
  template <typename Pred>
  qsizetype removeIf(Pred pred) {
    return entries_.removeIf([&](const Entry& e) { return pred(e.first); });
  }
  void clear() { entries_.clear(); }

  QStringList keys() const {
    QStringList out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.append(e.first);
    return out;
  }
  const QList<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

 private:
  qsizetype indexOf(const QString& key) const {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return -1;
  }

  QList<Entry> entries_;
};

}  // namespace app
