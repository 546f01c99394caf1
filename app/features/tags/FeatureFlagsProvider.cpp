/*
 * Answers feature flag queries from two maps: the user's saved tags first, then the values drawn
 * in this session. ensureAssigned and ensureAssignedByKey may draw a value, which goes into the
 * session map and then to persist, which moves it into the tags once the service has saved it. A
 * fixed override bypasses both maps when the flag is asked for by FeatureFlagKey. initWithTags and
 * reset replace or clear this state, and listeners hear of changes through changed().
 */
#include "features/tags/FeatureFlagsProvider.h"

#include "services/AnalyticsService.h"
#include "services/TagsService.h"
#include "utils/Logger.h"

#include <QPointer>
#include <QRandomGenerator>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("FeatureFlagsProvider"));
  return instance;
}

QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

FeatureFlagsProvider::FeatureFlagsProvider(TagsService& tags, AnalyticsService& analytics, std::function<double()> random,
                                           QObject* parent)
    : QObject(parent), tagsService_(tags), analytics_(analytics), random_(std::move(random)) {
  // Calling an empty std::function throws, so the default is filled in here, before any draw.
  if (!random_) random_ = [] { return QRandomGenerator::global()->generateDouble(); };
}

// A tag wins over a session value, and only the exact text "true" is on: "True" or "1" reads as
// false. A key in neither map is false.
bool FeatureFlagsProvider::getFlagByKey(const QString& tagKey) const {
  const auto tag = tags_.constFind(tagKey);
  if (tag != tags_.constEnd()) return *tag == QLatin1String("true");
  return sessionValues_.value(tagKey, false);
}

bool FeatureFlagsProvider::getFlag(FeatureFlagKey key) const {
  if (const auto fixed = key.overrideValue()) return *fixed;
  return getFlagByKey(key.key());
}

QCoro::Task<bool> FeatureFlagsProvider::ensureAssigned(FeatureFlagKey key) {
  if (const auto fixed = key.overrideValue()) co_return *fixed;
  const QString tagKey = key.key();
  auto assign = ensureAssignedByKey(tagKey);
  const bool value = co_await assign;
  co_return value;
}

QCoro::Task<bool> FeatureFlagsProvider::ensureAssignedByKey(QString tagKey) {
  if (tags_.contains(tagKey)) {
    sessionValues_.remove(tagKey);
    co_return getFlagByKey(tagKey);
  }
  if (const auto it = sessionValues_.constFind(tagKey); it != sessionValues_.constEnd()) co_return *it;
  const bool value = random_() >= 0.5;
  // Other keys get their draw returned but not kept, so the next call draws again.
  if (tagKey.startsWith(QLatin1String("feature_"))) {
    logger().info(QStringLiteral("Feature flag \"%1\" assigned new value: %2").arg(tagKey, text(value)));
    // Before the save is awaited, so that a call meanwhile gets this value.
    sessionValues_.insert(tagKey, value);
    emit changed();
    auto save = persist(tagKey, value);
    // Waits for the save and the report. Only the local value is used afterwards, because the
    // provider may be destroyed by then.
    co_await save;
  }
  co_return value;
}

QCoro::Task<> FeatureFlagsProvider::persist(QString tagKey, bool value) {
  QPointer<FeatureFlagsProvider> self(this);
  const quint64 generation = generation_;
  const QString tagText = text(value);
  auto save = tagsService_.addTagToUser(tagKey, tagText);
  const bool saved = co_await save;
  if (!self) co_return;
  if (generation != generation_) {
    // Signed out meanwhile: the value is not the next session's.
  } else if (saved) {
    tags_.insert(tagKey, tagText);
    sessionValues_.remove(tagKey);
    emit changed();
    logger().fine(QStringLiteral("Feature flag \"%1\" persisted successfully").arg(tagKey));
  } else {
    logger().warning(QStringLiteral("Failed to persist feature flag \"%1\" — value cached for this session").arg(tagKey));
  }
  // Reached after a failed save or a reset too.
  try {
    auto report = analytics_.trackFeatureFlagAssignment(tagKey, value);
    co_await report;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Could not report feature flag assignment"), QString::fromUtf8(e.what()));
  }
}

// Replaces the tags as a whole. A stored tag overrides a differing draw, while draws without a tag
// stay, as their save may have failed or still be running.
void FeatureFlagsProvider::initWithTags(const QMap<QString, QString>& tags) {
  tags_ = tags;
  for (auto it = sessionValues_.begin(); it != sessionValues_.end();) {
    it = tags_.contains(it.key()) ? sessionValues_.erase(it) : std::next(it);
  }
  emit changed();
  logger().info(QStringLiteral("Feature flags initialized with %1 tags").arg(tags_.size()));
}

void FeatureFlagsProvider::reset() {
  // Without this, a save still running would put the old session's value into the cleared tags.
  ++generation_;
  tags_.clear();
  sessionValues_.clear();
  emit changed();
  logger().info(QStringLiteral("Feature flags reset"));
}

}  // namespace app
