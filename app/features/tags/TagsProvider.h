#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace app {

class TagsService;

// The state holder around the tag client: listeners hear before and after each save.
class TagsProvider : public QObject {
  Q_OBJECT

 public:
  explicit TagsProvider(TagsService& tags, QObject* parent = nullptr);

  QCoro::Task<bool> addUserTag(QString key, QString value);

 signals:
  void changed();

 private:
  TagsService& tags_;
};

}  // namespace app
