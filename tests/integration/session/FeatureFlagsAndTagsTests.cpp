/*
 * Checks how feature flags get their values and how user tags are saved. A flag is read from the
 * user's tags if one is there; otherwise ensureAssigned draws a value, saves it as a tag and
 * reports it to analytics. The tests fix the draw through the session's nextDraw and count draws
 * and tag requests, which shows whether a value was made anew or reused. They also cover failed
 * saves, flags with a fixed value and the tag helpers.
 */
#include "SessionHarness.h"

#include "features/tags/TagsProvider.h"
#include "features/tags/UseTags.h"
#include "services/FeatureFlagsService.h"
#include "services/models/UserSettings.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace sessionit {
namespace {

using app::FeatureFlagKey;
using testsupport::ScriptedFault;

// An answer to the tag request with a chosen status. The body is well-formed JSON whatever the
// status, so the outcome turns on the status alone.
ScriptedFault tagFault(int status) {
  ScriptedFault fault;
  fault.method = "POST";
  fault.path = "/v2/account/tag";
  fault.status = status;
  fault.body = QJsonObject{{"data", QJsonObject{}}};
  return fault;
}

// A signed-in demo user (token and settings), without loading anything else.
class FeatureFlagsTest : public SessionIntegrationTest {
 protected:
  void SetUp() override {
    SessionIntegrationTest::SetUp();
    const QString token = demoToken();
    QCoro::waitFor(session->client.saveToken(token));
    // The settings hold the user's tags, which the tag test reads without a request of its own.
    session->settings.setUserSettings(app::UserSettings::fromJson(initFixture()["user"].toObject()));
    // Getting the token may have reached the service, so the record is emptied before a test
    // counts requests.
    service().clearRequests();
  }
  QList<QJsonObject> tagRequests() { return requestsTo("POST", "/v2/account/tag"); }
  static QJsonObject bodyOf(const QJsonObject& request) {
    // The fake records a body as text, so it is parsed again to compare fields rather than spacing
    // or key order.
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
  }
};

TEST_F(FeatureFlagsTest, AFlagIsDrawnOnceSavedOnceAndACallDuringTheSaveGetsTheSameValue) {
  Session& s = *session;
  s.flags.initWithTags({});
  s.nextDraw = 0.25;  // below 0.5: false
  const FeatureFlagKey flag = FeatureFlagKey::featureSkipOnboardingSurvey;
  // A QCoro task starts running when called, so the first call has already drawn its value and
  // begun saving when the second one comes. The second is awaited first, to show that it gets the
  // value as well.
  auto first = s.flags.ensureAssigned(flag);
  auto second = s.flags.ensureAssigned(flag);  // while the save is under way
  EXPECT_FALSE(QCoro::waitFor(std::move(second)));
  EXPECT_FALSE(QCoro::waitFor(std::move(first)));
  // A third call, after the save, must also find the value; one draw and one request remain for
  // all three.
  EXPECT_FALSE(QCoro::waitFor(s.flags.ensureAssigned(flag)));

  EXPECT_EQ(s.draws, 1);
  ASSERT_EQ(tagRequests().size(), 1);
  EXPECT_EQ(bodyOf(tagRequests().first()),
            (QJsonObject{{"key", "feature_skip_onboarding_survey"}, {"value", "false"}}));
  EXPECT_EQ(s.flags.tags().value(QStringLiteral("feature_skip_onboarding_survey")), QStringLiteral("false"));
  EXPECT_TRUE(log.has(QStringLiteral("Feature flag \"feature_skip_onboarding_survey\" assigned new value: false")));
  // Reported once to analytics as a set-once property of the user.
  ASSERT_FALSE(s.analyticsClient->identifies.isEmpty());
  const auto& report = s.analyticsClient->identifies.last();
  EXPECT_EQ(report.distinctId, QStringLiteral("demo@vantrel.test"));
  // Analytics gets the boolean false, while the tag holds the text "false".
  EXPECT_EQ(report.setOnce, (QJsonObject{{"feature_skip_onboarding_survey", false}}));

  // The next start finds it as a tag of the user.
  const auto answer = service().request("GET", QStringLiteral("/v2/init"), {},
                                        {{"Authorization", "Bearer " + s.client.token()->toUtf8()}});
  EXPECT_EQ(QJsonDocument::fromJson(answer.body)["data"]["user"]["tags"]["feature_skip_onboarding_survey"].toString(),
            QStringLiteral("false"));
}

TEST_F(FeatureFlagsTest, AFailedSaveKeepsTheValueForTheRunUntilReset) {
  Session& s = *session;
  service().scriptFault(tagFault(500));
  // Above 0.5, so the flag becomes true.
  s.nextDraw = 0.9;
  const FeatureFlagKey flag = FeatureFlagKey::featureCalendarEventNotifications;
  EXPECT_TRUE(QCoro::waitFor(s.flags.ensureAssigned(flag)));
  EXPECT_TRUE(log.has(QStringLiteral("Failed to persist feature flag \"feature_calendar_event_notifications\"")));
  // A new draw would now give false, so the true below can only be the value kept from the failed
  // save. That save is not tried again either: the request count stays at 1.
  s.nextDraw = 0.1;
  EXPECT_TRUE(QCoro::waitFor(s.flags.ensureAssigned(flag)));
  EXPECT_TRUE(s.flags.getFlag(flag));
  EXPECT_EQ(tagRequests().size(), 1);

  s.flags.reset();
  EXPECT_FALSE(s.flags.getFlag(flag)) << "unknown again";
  EXPECT_EQ(s.draws, 1) << "getFlag never draws";
  service().clearFaults();
  // With the kept value gone, this call draws again, and 0.1 gives false.
  EXPECT_FALSE(QCoro::waitFor(s.flags.ensureAssigned(flag)));
  EXPECT_EQ(s.draws, 2);
}

TEST_F(FeatureFlagsTest, TagsDecideFlagsExactlyAndTheBuildsFixedValueWins) {
  struct Case {
    const char* name;
    FeatureFlagKey flag;
    std::optional<QString> tag;
    bool value;
  };
  // Only the exact text "true" switches a flag on; "TRUE" and "yes" count as false, not as
  // missing, so they cause no draw. Meeting detection stays false even when tagged true, because
  // its fixed value comes before the tags.
  const std::vector<Case> cases = {
      {"tag true", FeatureFlagKey::featureCalendarEventNotifications, QStringLiteral("true"), true},
      {"TRUE in capitals", FeatureFlagKey::featureCalendarEventNotifications, QStringLiteral("TRUE"), false},
      {"another text", FeatureFlagKey::featureCalendarEventNotifications, QStringLiteral("yes"), false},
      {"meeting detection tagged true", FeatureFlagKey::featureMeetingDetection, QStringLiteral("true"), false},
      {"meeting detection without a tag", FeatureFlagKey::featureMeetingDetection, std::nullopt, false},
  };
  Session& s = *session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMap<QString, QString> tags;
    if (c.tag) tags.insert(c.flag.key(), *c.tag);
    s.flags.initWithTags(tags);
    EXPECT_EQ(s.flags.getFlag(c.flag), c.value);
    // ensureAssigned must agree with the plain read and, as the counts after the loop show,
    // neither draw nor save.
    EXPECT_EQ(QCoro::waitFor(s.flags.ensureAssigned(c.flag)), c.value);
  }
  EXPECT_EQ(s.draws, 0);
  EXPECT_TRUE(tagRequests().isEmpty());

  // A key without the "feature_" prefix keeps nothing: every call draws.
  QCoro::waitFor(s.flags.ensureAssignedByKey(QStringLiteral("experiment_x")));
  QCoro::waitFor(s.flags.ensureAssignedByKey(QStringLiteral("experiment_x")));
  EXPECT_EQ(s.draws, 2);
  EXPECT_TRUE(tagRequests().isEmpty());

  // Code without the view tree reads through the provider, else the fixed value.
  app::FeatureFlagsService unwired;
  EXPECT_FALSE(unwired.getFeatureSync(FeatureFlagKey::featureCalendarEventNotifications));
  app::FeatureFlagsService flags(&s.flags);
  s.flags.initWithTags({{QStringLiteral("feature_calendar_event_notifications"), QStringLiteral("true")}});
  EXPECT_TRUE(flags.getFeatureSync(FeatureFlagKey::featureCalendarEventNotifications));
  EXPECT_TRUE(QCoro::waitFor(flags.getFeature(FeatureFlagKey::featureCalendarEventNotifications)));
}

TEST_F(FeatureFlagsTest, ATagIsSavedOnlyOnA200AndNotAtAllWhenItHoldsTheValueAlready) {
  Session& s = *session;
  app::TagsProvider tagsProvider(s.tags);
  app::UseTags useTags(tagsProvider, s.settings);

  EXPECT_EQ(useTags.getTag(QStringLiteral("folder_icons")), QStringLiteral("{\"fld_2d9e6a10\":\"Briefcase\"}"));
  // Setting the value already held counts as success although nothing is sent.
  EXPECT_TRUE(QCoro::waitFor(useTags.setTag(QStringLiteral("folder_icons"), QStringLiteral("{\"fld_2d9e6a10\":\"Briefcase\"}"))));
  EXPECT_TRUE(tagRequests().isEmpty());

  EXPECT_TRUE(QCoro::waitFor(useTags.setTag(QStringLiteral("folder_icons"), QStringLiteral("{}"))));
  EXPECT_EQ(tagRequests().size(), 1);

  // 201 would pass a check for any 2xx status, so it shows that a save counts only with 200.
  service().scriptFault(tagFault(201));
  EXPECT_FALSE(QCoro::waitFor(s.tags.addTagToUser(QStringLiteral("k"), QStringLiteral("v"))));
  EXPECT_TRUE(log.has(QStringLiteral("⚠️ Failed to add user tag, status: 201")));
}

}  // namespace
}  // namespace sessionit
