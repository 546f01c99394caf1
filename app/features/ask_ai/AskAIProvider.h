#pragma once

#include <QObject>

namespace app {

class SettingsProvider;
class TagsProvider;

// The state holder of Ask AI. A stand-in until the chat itself is built:
// it only keeps the sources of the user's tags.
class AskAIProvider : public QObject {
  Q_OBJECT

 public:
  AskAIProvider(SettingsProvider& settings, TagsProvider& tags, QObject* parent = nullptr)
      : QObject(parent), settings_(&settings), tags_(&tags) {}

  SettingsProvider* settings() const { return settings_; }
  TagsProvider* tags() const { return tags_; }

 signals:
  void changed();

 private:
  SettingsProvider* settings_;
  TagsProvider* tags_;
};

}  // namespace app
