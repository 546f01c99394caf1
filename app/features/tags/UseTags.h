#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

class SettingsProvider;
class TagsProvider;

// A view's access to the signed-in user's tags; made by the view from the
// providers it reads, kept only while it needs it.
class UseTags {
 public:
  UseTags(TagsProvider& tags, SettingsProvider& settings) : tags_(tags), settings_(settings) {}

  // None also when no user is loaded.
  std::optional<QString> getTag(const QString& key) const;
  // True at once when the tag already holds the value. Does not change the
  // local user record: the caller updates it.
  QCoro::Task<bool> setTag(QString key, QString value);

 private:
  TagsProvider& tags_;
  SettingsProvider& settings_;
};

}  // namespace app
