/*
 * Tests the start-up answer and the records nested in it: user, teams, folders, settings and
 * integrations. Most tests begin with the init.json fixture, read it, and compare fields or write
 * it back; the strictness test changes one value at a time with withValueAt and checks the path of
 * the resulting error. Small literals cover defaults, role names and dates. Missing optional
 * sections get defaults, while a value of the wrong type ends the read with an error that names
 * its place.
 */
#include "RecordTestSupport.h"

#include "services/models/InitialDataResponse.h"
#include "services/models/IntegrationsData.h"
#include "services/models/SettingsData.h"
#include "services/models/TeamData.h"
#include "services/models/UserSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace app;
using records_test::expectReadOutcomes;
using records_test::fixtureData;
using records_test::obj;
using records_test::withValueAt;

namespace {

// Turns "folders.0.name" into the steps "folders", "0" and "name". List positions are plain
// numbers here, unlike the bracketed form in error paths, and a key that itself contains a dot
// cannot be addressed.
QStringList path(const char* dotted) { return QString::fromLatin1(dotted).split(QLatin1Char('.')); }

TEST(InitialDataResponse, ReadsTheFixtureAnswer) {
  const QJsonObject data = fixtureData("init.json");
  const auto init = InitialDataResponse::fromJson(data);
  EXPECT_EQ(init.user.id, "usr_7f3a2c91");
  EXPECT_EQ(init.user.name, "Demo User");
  EXPECT_EQ(init.user.role, TeamRole::OWNER);
  // The tag value is JSON stored as text; it is kept as a string and not parsed into a map.
  EXPECT_EQ(init.user.tags.value("folder_icons"), R"({"fld_2d9e6a10":"Briefcase"})");
  EXPECT_EQ(init.user.integrations.webhooks.size(), 1);
  ASSERT_TRUE(init.team.selectedTeam);
  EXPECT_EQ(init.team.selectedTeam->teamId, "team_4b81d0e2");
  // Converting to TeamInfo must carry the file options along, with the line breaks between
  // vocabulary entries intact.
  EXPECT_EQ(init.team.selectedTeam->toTeamInfo().fileOptions["customVocabulary"], "Vantrel\nNorthwind\nmultipart");
  EXPECT_EQ(init.team.teams.size(), 2);
  ASSERT_EQ(init.folders.size(), 2);
  // Three levels deep, which shows that child folders are read recursively.
  EXPECT_EQ(init.folders[0].children[0].children[0].name, "Renewal 2024");
  // Unknown keys stay in the raw map that the start-up cache stores.
  EXPECT_EQ(init.toJson(), data);
  EXPECT_TRUE(init.toJson().contains("subscription"));
  // The stored raw map must lead to the same user when it is read again, as happens after a reload
  // from the cache.
  EXPECT_EQ(InitialDataResponse::fromJson(init.toJson()).user, init.user);
}

TEST(InitialDataResponse, IsStrictAboutTheSettingsShape) {
  const QJsonObject data = fixtureData("init.json");
  struct Case {
    const char* name;
    const char* at;
    std::optional<QJsonValue> value;  // nullopt: remove the key
    const char* errorPath;            // nullptr: reads
  };
  // A missing or null settings section acts like an empty one, so the error names the first
  // required key inside it, settings.user; a list is the wrong type and is reported as settings
  // itself. The ui section must exist, but its content may be empty. Null list entries are
  // accepted, whereas text or numbers in their place are not.
  const std::vector<Case> cases = {
      {"no settings", "settings", std::nullopt, "settings.user"},
      {"settings null", "settings", QJsonValue(), "settings.user"},
      {"settings as list", "settings", QJsonArray(), "settings"},
      {"ui is an empty object", "settings.ui", QJsonObject(), nullptr},
      {"no ui", "settings.ui", std::nullopt, "settings.ui"},
      {"no plugin", "settings.plugin", std::nullopt, "settings.plugin"},
      {"no webhookUrl", "settings.recorder.otherSettings.webhookUrl", std::nullopt,
       "settings.recorder.otherSettings.webhookUrl"},
      {"transcription language may be absent", "settings.recorder.otherSettings.defaultTranscriptionLanguage",
       std::nullopt, nullptr},
      {"max time as text", "settings.recorder.recordingControlSettings.maxRecordingTimeMins", QJsonValue("120"),
       "settings.recorder.recordingControlSettings.maxRecordingTimeMins"},
      {"no screen flag", "settings.recorder.videoSettings.screen", std::nullopt, "settings.recorder.videoSettings.screen"},
      {"audio flag as number", "settings.recorder.audioSettings.systemAudio", QJsonValue(1),
       "settings.recorder.audioSettings.systemAudio"},
      {"recorder ui flag as text", "settings.recorder.uiSettings.folderListExpanded", QJsonValue("yes"),
       "settings.recorder.uiSettings.folderListExpanded"},
      {"settings user name as number", "settings.user.profile.name", QJsonValue(3), "settings.user.profile.name"},
      {"no folders", "folders", std::nullopt, nullptr},
      {"folders as object", "folders", QJsonObject(), "folders"},
      {"null folder", "folders.1", QJsonValue(), nullptr},
      {"folder as text", "folders.1", QJsonValue("x"), "folders[1]"},
      {"nested folder bad date", "folders.0.children.0.createdAt", QJsonValue("x"),
       "folders[0].children[0].createdAt"},
      {"no team", "team", std::nullopt, nullptr},
      {"no selected team", "team.selectedTeam", std::nullopt, nullptr},
      {"selected team as text", "team.selectedTeam", QJsonValue("t"), "team.selectedTeam"},
      {"null team in the list", "team.teams.0", QJsonValue(), nullptr},
      {"team as number", "team.teams.1", QJsonValue(1), "team.teams[1]"},
      {"team without createdAt", "team.teams.0.createdAt", std::nullopt, nullptr},
      {"team createdAt no date", "team.teams.0.createdAt", QJsonValue("last week"), "team.teams[0].createdAt"},
      {"team file options as list", "team.selectedTeam.fileOptions", QJsonArray(), "team.selectedTeam.fileOptions"},
      {"user tag as number", "user.tags.folder_icons", QJsonValue(1), "user.tags.folder_icons"},
      {"user as list", "user", QJsonArray(), "user"},
      {"webhook as text", "user.integrations.webhooks.0", QJsonValue("x"), "user.integrations.webhooks[0]"},
      {"zoom expiry no date", "integrations.zoom.expiresAt", QJsonValue("x"), "integrations.zoom.expiresAt"},
      {"integrations as text", "integrations", QJsonValue("x"), "integrations"},
      {"calendar flag as text", "user.integrations.google.calendar.isActive", QJsonValue("true"),
       "user.integrations.google.calendar.isActive"},
      {"meet token as number", "user.integrations.google.googleMeet.token", QJsonValue(5),
       "user.integrations.google.googleMeet.token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a fresh copy of the same fixture, so rows do not influence one another.
    const QJsonObject changed = withValueAt(data, path(c.at), c.value);
    // An empty outcome means the read succeeded. For the row that sets folders.1 to "x" the
    // expected outcome is "error:folders[1]".
    EXPECT_EQ(records_test::readOutcome([&] { InitialDataResponse::fromJson(changed); }),
              c.errorPath ? std::string("error:") + c.errorPath : std::string());
  }
  // The table above only shows that these reads succeed; the checks from here on show which
  // defaults they produce.
  const auto noTeam = InitialDataResponse::fromJson(withValueAt(data, path("team"), std::nullopt));
  EXPECT_FALSE(noTeam.team.selectedTeam);
  EXPECT_TRUE(noTeam.team.teams.isEmpty());
  EXPECT_TRUE(InitialDataResponse::fromJson(withValueAt(data, path("folders"), std::nullopt)).folders.isEmpty());
  // A null folder is not dropped: it becomes a record with an empty id, so the folders after it
  // would keep their positions.
  EXPECT_EQ(InitialDataResponse::fromJson(withValueAt(data, path("folders.1"), QJsonValue())).folders[1].id, "");
  EXPECT_FALSE(SettingsData::fromJson(withValueAt(data, path("settings.ui"), QJsonObject())["settings"].toObject())
                   .ui.folderListExpanded);
}

TEST(TeamRole, FromStringAndValue) {
  // Matching ignores case but does not trim: "owner" is OWNER, while "owner " with a trailing
  // space falls back to GUEST, as do empty and unknown names.
  const std::vector<std::pair<const char*, TeamRole>> cases = {
      {"OWNER", TeamRole::OWNER},   {"owner", TeamRole::OWNER},   {"Admin", TeamRole::ADMIN},
      {"member", TeamRole::MEMBER}, {"GUEST", TeamRole::GUEST},   {"", TeamRole::GUEST},
      {"owner ", TeamRole::GUEST},  {"superuser", TeamRole::GUEST},
  };
  for (const auto& [text, role] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TeamRoleExtension::fromString(text), role);
  }
  EXPECT_EQ(TeamRoleExtension::value(TeamRole::OWNER), "OWNER");
  // The role is written from the parsed value, not from the received text. An unrecognized name is
  // therefore lost on the first write and replaced by "GUEST".
  EXPECT_EQ(UserSettings::fromJson(obj(R"({"role": "owner "})")).toJson()["role"], "GUEST");
  EXPECT_EQ(UserSettings::fromJson(obj(R"({"role": "owner"})")).toJson()["role"], "OWNER");
}

TEST(UserSettings, DefaultsAndWrongTypes) {
  // A null profile must behave like a missing one, which the comparison with the second record
  // below confirms.
  const auto bare = UserSettings::fromJson(obj(R"({"_id": "u", "profile": null})"));
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.picture, "");
  EXPECT_EQ(bare.role, TeamRole::GUEST);
  // The two dates have different defaults: an unset deletion request is nullopt, so it can be told
  // apart from any text, while an unset createdAt is an empty string.
  EXPECT_EQ(bare.deleteRequestedAt, std::nullopt);
  EXPECT_EQ(bare.createdAt, "");
  EXPECT_TRUE(bare.tags.isEmpty());
  EXPECT_EQ(bare.integrations, IntegrationsData{});
  EXPECT_EQ(UserSettings::fromJson(obj(R"({"_id": "u"})")), bare);

  // Dates of the user are checked for their type but not parsed: the number 1 fails, yet
  // "whenever" is accepted. Code that needs a real date has to parse the text itself and handle
  // failure.
  expectReadOutcomes(
      {
          {"profile as text", R"({"profile": "Ann"})", "profile"},
          {"picture as number", R"({"profile": {"picture": 1}})", "profile.picture"},
          {"role as number", R"({"role": 1})", "role"},
          {"tags as list", R"({"tags": []})", "tags"},
          {"tag kept as text", R"({"tags": {"folder_icons": "{\"a\":\"Star\"}"}})", nullptr},
          {"createdAt as number", R"({"createdAt": 1})", "createdAt"},
          {"createdAt is not parsed", R"({"createdAt": "whenever"})", nullptr},
          {"deleteRequestedAt as bool", R"({"deleteRequestedAt": true})", "deleteRequestedAt"},
      },
      [](const QJsonObject& json) { UserSettings::fromJson(json); });
}

TEST(UserSettings, RoundTripsAndSurvivesEditsOfItsMap) {
  const auto user = UserSettings::fromJson(fixtureData("init.json")["user"].toObject());
  const QJsonObject written = user.toJson();
  // Name and picture are written inside profile, and the name also at the top level, so a reader
  // of either place finds it.
  EXPECT_EQ(written["profile"], (QJsonObject{{"name", "Demo User"}, {"picture", user.picture}}));
  EXPECT_EQ(written["name"], "Demo User");
  EXPECT_EQ(UserSettings::fromJson(written), user);
  // The same round trip through serialized text, as the map would take when stored.
  EXPECT_EQ(UserSettings::fromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object()), user);

  // Edits the written map and reads it again. Name and picture must survive, although only other
  // keys were touched.
  QJsonObject edited = written;
  edited["tags"] = QJsonObject{{"feature_x", "true"}};
  edited["deleteRequestedAt"] = "2024-06-01T00:00:00Z";
  const auto back = UserSettings::fromJson(edited);
  EXPECT_EQ(back.name, "Demo User");
  EXPECT_EQ(back.picture, user.picture);
  // The new tags replace the old ones completely; folder_icons from the fixture must not reappear.
  EXPECT_EQ(back.tags, (QMap<QString, QString>{{"feature_x", "true"}}));
  EXPECT_EQ(back.deleteRequestedAt, QString("2024-06-01T00:00:00Z"));
}

TEST(TeamInfo, DatesAreLocalAndDefaultToNow) {
  // Taken before the read because the missing updatedAt is filled with the current time, which can
  // then not be earlier than this.
  const auto before = IsoDateTime::now();
  const auto team = TeamInfo::fromJson(obj(R"({"teamId": "t", "createdAt": "2024-01-08T09:12:44.512Z"})"));
  EXPECT_FALSE(team.createdAt.isUtc());
  // The received time ends in Z but is held as local time; converting it back to UTC must give the
  // same text, including the milliseconds.
  EXPECT_EQ(team.createdAt.toUtc().toIsoString(), "2024-01-08T09:12:44.512Z");
  EXPECT_GE(team.updatedAt, before);
  EXPECT_EQ(team.id, "");
  EXPECT_TRUE(team.teamSpaceMembers.isEmpty() && team.spaceMembers.isEmpty() && team.tags.isEmpty());
  // Here the id arrives under "_id", and the conversion has to pass it on as the id of the
  // TeamInfo.
  const auto fromApi = TeamFromAPI::fromJson(obj(R"({"_id": "d", "teamId": "t", "name": "Team"})"));
  EXPECT_EQ(fromApi.toTeamInfo().name, "Team");
  EXPECT_EQ(fromApi.toTeamInfo().id, "d");
}

TEST(IntegrationsData, WritesExactlyItsKeysAndReadsThemBack) {
  const auto integrations =
      IntegrationsData::fromJson(fixtureData("init.json")["user"]["integrations"].toObject());
  EXPECT_TRUE(integrations.google.calendar.isActive);
  EXPECT_EQ(integrations.google.googleMeet.fileId, std::nullopt);
  const QJsonObject written = integrations.toJson();
  // Exact key lists and counts catch a field that is added to or dropped from the written form, so
  // they have to be updated along with the records.
  EXPECT_EQ(written.keys(), (QStringList{"google", "webhooks", "zoom"}));
  EXPECT_EQ(written["zoom"].toObject().keys(), (QStringList{"accessToken", "expiresAt", "refreshToken", "zoomUserId"}));
  EXPECT_EQ(written["google"]["googleMeet"].toObject().size(), 5);
  EXPECT_EQ(written["google"]["calendar"].toObject().size(), 5);
  EXPECT_EQ(IntegrationsData::fromJson(written), integrations);

  const auto zoom = ZoomIntegration::fromJson(obj(R"({"expiresAt": "2024-05-01T10:20:30.5+02:00"})"));
  // The expiry is normalized to UTC with three decimals: 10:20:30.5 at +02:00 is written as
  // 08:20:30.500Z.
  EXPECT_EQ(zoom.toJson()["expiresAt"], "2024-05-01T08:20:30.500Z");
  EXPECT_EQ(ZoomIntegration::fromJson(zoom.toJson()), zoom);
  // A missing expiry stays unset and is written as null; it does not default to the current time
  // as the dates of TeamInfo do.
  EXPECT_TRUE(ZoomIntegration::fromJson(obj("{}")).toJson()["expiresAt"].isNull());
}

}  // namespace
