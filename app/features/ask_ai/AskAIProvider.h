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
  using QObject::QObject;

  void setProviders(SettingsProvider* settings, TagsProvider* tags) {
    settings_ = settings;
    tags_ = tags;
  }
  SettingsProvider* settings() const { return settings_; }
  TagsProvider* tags() const { return tags_; }

 signals:
  void changed();

 private:
  SettingsProvider* settings_ = nullptr;
  TagsProvider* tags_ = nullptr;
};

}  // namespace app
