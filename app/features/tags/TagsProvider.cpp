/*
 * Saves one tag through TagsService and turns a thrown std::exception into a logged false, so that
 * callers only have a bool to handle.
 */
#include "features/tags/TagsProvider.h"

#include "services/TagsService.h"
#include "utils/Logger.h"

#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TagsProvider"));
  return instance;
}

}  // namespace

TagsProvider::TagsProvider(TagsService& tags, QObject* parent) : QObject(parent), tags_(tags) {}

QCoro::Task<bool> TagsProvider::addUserTag(QString key, QString value) {
  QPointer<TagsProvider> self(this);
  emit changed();
  try {
    auto save = tags_.addTagToUser(key, value);
    const bool saved = co_await save;
    // The provider may be destroyed during the save; the caller still gets the result, but no
    // signal is sent.
    if (self) emit self->changed();
    co_return saved;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error adding user tag"), QString::fromUtf8(e.what()));
    if (self) emit self->changed();
    co_return false;
  }
}

}  // namespace app
