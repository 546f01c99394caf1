#pragma once

#include "FakeRunnerChannel.h"
#include "SessionHarness.h"

#include "services/FeatureFlagSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>

#include <memory>

namespace meetingstest {

// Flags with fixed values, so that a flag the build holds off can be
// turned on for a test.
class FixedFlags : public app::FeatureFlagSource {
 public:
  bool getFlag(app::FeatureFlagKey key) const override { return values.value(key.kind(), false); }
  QCoro::Task<bool> ensureAssigned(app::FeatureFlagKey key) override { co_return getFlag(key); }

  QMap<app::FeatureFlagKey::Kind, bool> values;
};

// The signed-in demo user on the fake service, with fake runner handlers
// on the meeting-detection and calendar channels.
class MeetingsTest : public sessionit::SessionIntegrationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Signs in and loads the initial data, the holders' start condition.
  void signInAndLoad();
  // The whole JSON body of the next focus answers.
  void setFocusAnswer(const QJsonObject& body);
  // A focus answer with a connected calendar and these events.
  void setFocusEvents(const QJsonArray& events, bool calendarConnected = true);
  QList<QJsonObject> focusRequests() { return requestsTo("GET", "/v2/meeting/me/events/focus"); }

  static QJsonObject eventJson(const QString& id, const QDateTime& start, const QDateTime& end,
                               const QString& webLink = QStringLiteral("https://meet.example.test/abc-defg-hij"));

  std::unique_ptr<FakeRunnerChannel> meetingRunner;
  std::unique_ptr<FakeRunnerChannel> calendarRunner;
  FixedFlags flags;
};

}  // namespace meetingstest
