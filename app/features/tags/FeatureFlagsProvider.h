#pragma once

#include "services/FeatureFlagSource.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace app {

class AnalyticsService;
class TagsService;

// The feature flags of the signed-in user. A flag without a tag is drawn
// once at random, used at once and saved as a tag, so that the user keeps
// the same value everywhere; until the save succeeds the drawn value holds
// for this run.
class FeatureFlagsProvider : public QObject, public FeatureFlagSource {
  Q_OBJECT

 public:
  // `random` gives uniform numbers in [0, 1); none: the system's source.
  FeatureFlagsProvider(TagsService& tags, AnalyticsService& analytics, std::function<double()> random = {},
                       QObject* parent = nullptr);

  // Never draw.
  bool getFlag(FeatureFlagKey key) const override;
  bool getFlagByKey(const QString& tagKey) const;
  // Draw and save when needed. A second call while a save runs gets the same value.
  QCoro::Task<bool> ensureAssigned(FeatureFlagKey key) override;
  QCoro::Task<bool> ensureAssignedByKey(QString tagKey);

  void initWithTags(const QMap<QString, QString>& tags);
  void reset();

  const QMap<QString, QString>& tags() const { return tags_; }

 signals:
  void changed();

 private:
  QCoro::Task<> persist(QString tagKey, bool value);

  TagsService& tagsService_;
  AnalyticsService& analytics_;
  std::function<double()> random_;
  QMap<QString, QString> tags_;
  QHash<QString, bool> sessionValues_;
  // Counts resets: a save that ends after one belongs to a session that is gone.
  quint64 generation_ = 0;
};

}  // namespace app
