/*
 * Fixes how library files, folders and provider names are read from JSON, written back, copied and
 * compared. The tests separate two kinds of bad input: unknown text falls back to a default, while
 * a value of the wrong JSON type generally fails the whole read and reports its path. Round trips
 * go from JSON to an object and back, and compare the written JSON as well, because the equality
 * operators look at only a few fields. The table tests give each row a name and a check or an
 * expected error path, so a failure points at its row.
 */
#include "RecordTestSupport.h"

#include "services/models/File.h"
#include "services/models/Folder.h"
#include "services/models/ProviderType.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace app;
using records_test::expectReadOutcomes;
using records_test::fixtureData;
using records_test::obj;

namespace {

// Full equality: File's own operator== compares four fields only.
void expectSameFile(const File& a, const File& b) {
  EXPECT_EQ(a, b);
  // Compares the fields that operator== ignores, as far as toJson writes them. These checks are
  // not fatal, so one call can report several differences.
  EXPECT_EQ(a.toJson(), b.toJson());
  EXPECT_EQ(a.createdAt, b.createdAt);
  EXPECT_EQ(a.textData, b.textData);
}

// Goes through real JSON bytes, not just an in-memory object. Number types can change on that way:
// a double such as 1024.0 is stored as 1024 and comes back as an integer.
File readThroughText(const File& f) {
  return File::fromJson(QJsonDocument::fromJson(QJsonDocument(f.toJson()).toJson()).object());
}

struct FileCase {
  const char* name;
  const char* json;
  std::function<void(const File&)> check;
};

TEST(File, ReadsDefaultsPlaceholdersAndFallBacks) {
  // Taken before any row is read, so that a creation time filled in during the read cannot be
  // earlier than this.
  const auto before = IsoDateTime::now();
  const std::vector<FileCase> cases = {
      {"only an id", R"({"_id": "a1"})",
       [&](const File& f) {
         EXPECT_EQ(f.id, "a1");
         EXPECT_EQ(f.type(), "File");
         EXPECT_EQ(f.name, "");
         EXPECT_EQ(f.size, 0.0);
         EXPECT_EQ(f.providerKey, "");
         EXPECT_EQ(f.provider(), "S3");
         EXPECT_EQ(f.teamId, QString(""));
         EXPECT_EQ(f.owner, Owner{});
         // A missing createdAt becomes the current time, in local time and not UTC.
         EXPECT_GE(f.createdAt, before);
         EXPECT_FALSE(f.createdAt.isUtc());
         EXPECT_FALSE(f.streams || f.defaultProfile || f.alternativeFormats || f.textData || f.share);
         EXPECT_FALSE(f.duration || f.recordingId || f.thumbUrl || f.updatedAt || f.parentId || f.tags);
         EXPECT_FALSE(f.isImporting());
         const QJsonObject json = f.toJson();
         // Absent optional fields are still written, as null, so the number of keys stays the same
         // even for a file that has only an id.
         EXPECT_EQ(json.size(), 27);
         // The null check also proves that each key exists, because a missing key gives an
         // undefined value, for which isNull is false.
         for (const char* key : {"streams", "defaultProfile", "alternativeFormats", "textData", "share", "duration",
                                 "recordingId", "thumbUrl", "thumbProviderKey", "updatedAt", "parentId", "tags"})
           EXPECT_TRUE(json.value(key).isNull()) << key;
       }},
      {"id fallback and exact provider", R"({"id": "a1", "provider": "S3:plugin"})",
       [](const File& f) {
         // The plain id is used only when _id is missing; a row below shows that _id wins when
         // both are present.
         EXPECT_EQ(f.id, "a1");
         EXPECT_EQ(f.provider(), "S3:plugin");
         EXPECT_EQ(f.providerType(), ProviderType::s3Plugin);
       }},
      {"provider given by value name", R"({"provider": "s3Plugin"})",
       [](const File& f) { EXPECT_EQ(f.provider(), "S3"); }},
      {"_id wins over id", R"({"_id": "a", "id": "b"})", [](const File& f) { EXPECT_EQ(f.id, "a"); }},
      {"processing import", R"({"type": "Import", "_id": "x9", "status": "processing"})",
       [](const File& f) {
         // An import entry is read as an ordinary File with placeholder values for what it lacks.
         // The key is built from its _id, so "x9" gives "importing-x9", and the same _id becomes
         // the recordingId.
         EXPECT_EQ(f.type(), "File");
         EXPECT_EQ(f.providerKey, "importing-x9");
         EXPECT_EQ(f.recorderName, "Import");
         EXPECT_EQ(f.owner, (Owner{"Import", ""}));
         EXPECT_EQ(f.description, "Import in progress...");
         EXPECT_EQ(f.url, "");
         EXPECT_EQ(f.recordingId, QString("x9"));
         EXPECT_EQ(f.streams, QList<AVMediaType>{AVMediaType::video});
         EXPECT_EQ(f.defaultProfile, ProfileType::original);
         EXPECT_EQ(f.alternativeFormats, (QMap<ProfileType, AlternativeFormat>()));
         EXPECT_TRUE(f.isImporting());
       }},
      {"import in another status", R"({"type": "Import", "_id": "x9", "status": "downloading"})",
       [](const File& f) {
         // Only the processing status brings the progress text. The file still counts as importing
         // although its description is empty.
         EXPECT_EQ(f.description, "");
         EXPECT_TRUE(f.isImporting());
       }},
      {"import with id only", R"({"type": "Import", "id": "x9"})",
       [](const File& f) {
         // The fallback to the plain id applies to the file's own id but not to the placeholders.
         // The key therefore ends after its prefix, and recordingId stays unset.
         EXPECT_EQ(f.id, "x9");
         EXPECT_EQ(f.providerKey, "importing-");
         EXPECT_EQ(f.recordingId, std::nullopt);
       }},
      {"import keeps what it carries", R"({"type": "Import", "_id": "x9", "providerKey": "k", "owner": {"name": "Ann"},
                                           "recorderName": "Ann", "streams": ["audio"]})",
       [](const File& f) {
         // Placeholders fill gaps only and never replace values that were sent. With its own
         // providerKey and no progress text, the entry no longer counts as importing, although its
         // type was Import.
         EXPECT_EQ(f.providerKey, "k");
         EXPECT_EQ(f.owner.name, "Ann");
         EXPECT_EQ(f.streams, QList<AVMediaType>{AVMediaType::audio});
         EXPECT_FALSE(f.isImporting());
       }},
      {"url from sourceId", R"({"url": null, "sourceId": "https://example.test/v.mp4"})",
       [](const File& f) { EXPECT_EQ(f.url, "https://example.test/v.mp4"); }},
      {"integer size", R"({"size": 1024})", [](const File& f) { EXPECT_EQ(f.size, 1024.0); }},
      {"unknown stream is video", R"({"streams": ["audio", "screen", 3]})",
       [](const File& f) {
         // Unknown names and even a number become video instead of being dropped, so three entries
         // stay three.
         EXPECT_EQ(f.streams, (QList<AVMediaType>{AVMediaType::audio, AVMediaType::video, AVMediaType::video}));
       }},
      {"unknown profiles are original", R"({"defaultProfile": "hd", "alternativeFormats": {"mobile": {}, "hd": {"size": 5}}})",
       [](const File& f) {
         EXPECT_EQ(f.defaultProfile, ProfileType::original);
         ASSERT_TRUE(f.alternativeFormats);
         // QMap orders its keys by enum value, not by their place in the JSON, so original comes
         // first although mobile was sent first. The entry sent as "hd" is the one stored under
         // original.
         EXPECT_EQ(f.alternativeFormats->keys(), (QList<ProfileType>{ProfileType::original, ProfileType::mobile}));
         EXPECT_EQ(f.alternativeFormats->value(ProfileType::original).size, 5);
       }},
      {"tags become text", R"({"tags": {"a": 1, "b": "x", "c": true}})",
       [](const File& f) { EXPECT_EQ(f.tags, (QMap<QString, QString>{{"a", "1"}, {"b", "x"}, {"c", "true"}})); }},
      {"importing by description", R"({"description": "Import in progress: 50%"})",
       [](const File& f) { EXPECT_TRUE(f.isImporting()); }},
      {"share permissions as text", R"({"share": {"shareId": "s", "expirationDate": null, "permissions": ["view", 2]}})",
       [](const File& f) {
         // A fatal check inside a lambda leaves only that lambda, so the loop goes on with the
         // next row.
         ASSERT_TRUE(f.share);
         EXPECT_EQ(f.share->permissions, (QStringList{"view", "2"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A read error is turned into a failure of its own row; uncaught, it would end the test and
    // hide the rows after it.
    try {
      c.check(File::fromJson(obj(c.json)));
    } catch (const JsonReadError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(File, AValueOfTheWrongTypeFailsTheWholeRead) {
  // Each row gives a name, the JSON and the path the error must carry, or nullptr when the read
  // must succeed. Paths lead to the exact element: segment 0 has a valid id, so the fractional 3.5
  // is reported at segments[1].id. The last row shows that null is treated as absent and not as a
  // wrong type.
  expectReadOutcomes(
      {
          {"size as text", R"({"size": "1024"})", "size"},
          {"numeric id", R"({"_id": 7})", "_id"},
          {"numeric name", R"({"name": 7})", "name"},
          {"numeric fallback id", R"({"id": 7})", "id"},
          {"owner as text", R"({"owner": "me"})", "owner"},
          {"owner name as number", R"({"owner": {"name": 1}})", "owner.name"},
          {"share as list", R"({"share": []})", "share"},
          {"textData as text", R"({"textData": "done"})", "textData"},
          {"streams as object", R"({"streams": {}})", "streams"},
          {"fractional alternative size", R"({"alternativeFormats": {"mobile": {"size": 1.5}}})",
           "alternativeFormats.mobile.size"},
          {"alternative format as text", R"({"alternativeFormats": {"mobile": "x"}})", "alternativeFormats.mobile"},
          {"bad creation date", R"({"createdAt": "soon"})", "createdAt"},
          {"bad update date", R"({"updatedAt": "2024-13-01T00:00:00Z"})", "updatedAt"},
          {"bad share date", R"({"share": {"expirationDate": 5}})", "share.expirationDate"},
          {"duration as text", R"({"duration": "61"})", "duration"},
          {"tags as list", R"({"tags": []})", "tags"},
          {"status as number", R"({"type": "Import", "status": 1})", "status"},
          {"segment id fractional", R"({"textData": {"transcript": {"segments": [{"id": 0}, {"id": 3.5}]}}})",
           "textData.transcript.segments[1].id"},
          {"nulls are defaults", R"({"_id": null, "name": null, "owner": null, "streams": null, "share": null})", nullptr},
      },
      [](const QJsonObject& json) { File::fromJson(json); });
}

TEST(File, WritesAndReadsBackEveryField) {
  // The fixture decides what is covered: a field is tested with a real value only if one of these
  // entries fills it.
  for (const QJsonValue& v : fixtureData("files_page.json").value("fileSystem").toArray()) {
    const File f = File::fromJson(v.toObject());
    SCOPED_TRACE(f.id.toStdString());
    expectSameFile(File::fromJson(f.toJson()), f);
    // The second trip goes through text, which catches values that survive in memory but change
    // when they are serialised.
    expectSameFile(readThroughText(f), f);
  }
}

TEST(File, ImportPlaceholderWrittenBackReadsAsAPlainImportingFile) {
  const File placeholder = File::fromJson(obj(R"({"type": "Import", "_id": "x9", "status": "processing"})"));
  // The written type is File, so this second read does not apply the import placeholders again.
  // Each of them must have been stored as a normal value for the two objects to match.
  const File back = File::fromJson(placeholder.toJson());
  EXPECT_EQ(back.toJson().value("type"), "File");
  EXPECT_TRUE(back.isImporting());
  EXPECT_EQ(back.description, "Import in progress...");
  expectSameFile(back, placeholder);
}

TEST(File, CopyWithChangesOnlyWhatIsGiven) {
  // The first fixture entry must have the provider S3:team, because the check below shows that a
  // copy keeps it.
  const File f = File::fromJson(fixtureData("files_page.json").value("fileSystem")[0].toObject());
  const File renamed = f.copyWith({.name = "Renamed"});
  EXPECT_EQ(renamed.name, "Renamed");
  EXPECT_EQ(renamed.provider(), "S3:team");
  // Changing one key in the original JSON and comparing the whole object proves that no other
  // written field moved.
  QJsonObject expected = f.toJson();
  expected["name"] = "Renamed";
  EXPECT_EQ(renamed.toJson(), expected);

  // An empty optional means "not given" here, so copyWith keeps the old value and cannot be used
  // to clear a field.
  const File kept = f.copyWith({.duration = std::nullopt, .textData = std::nullopt});
  EXPECT_EQ(kept.duration, f.duration);
  EXPECT_EQ(kept.textData, f.textData);

  TranscriptDataProps td;
  td.transcriptCompletedAt = "2024-05-01T00:00:00Z";
  const File changed = f.copyWith({.duration = 12.5, .textData = td});
  EXPECT_EQ(changed.duration, 12.5);
  EXPECT_EQ(changed.textData, td);
  EXPECT_EQ(changed.name, f.name);
}

TEST(File, EqualityAndHashUseIdNameSizeAndProviderKey) {
  const File a = File::fromJson(obj(R"({"_id": "a", "name": "n", "size": 1, "providerKey": "k", "url": "u1"})"));
  const File sameButUrl = File::fromJson(obj(R"({"_id": "a", "name": "n", "size": 1, "providerKey": "k", "url": "u2"})"));
  EXPECT_EQ(a, sameButUrl);
  EXPECT_EQ(qHash(a), qHash(sameButUrl));
  // Each variant differs from the first file in exactly one compared field: size, name, id, then
  // providerKey.
  for (const char* other : {R"({"_id": "a", "name": "n", "size": 2, "providerKey": "k"})",
                            R"({"_id": "a", "name": "m", "size": 1, "providerKey": "k"})",
                            R"({"_id": "b", "name": "n", "size": 1, "providerKey": "k"})",
                            R"({"_id": "a", "name": "n", "size": 1, "providerKey": "j"})"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(a, File::fromJson(obj(other)));
  }
  // QSet needs the hash and the equality to agree; if they did not, both entries could end up in
  // the set.
  EXPECT_EQ(QSet<File>({a, sameButUrl}).size(), 1);
  Folder folder;
  folder.id = "a";
  folder.name = "n";
  // The folder has the same id and name, so it is the differing type that makes the two unequal.
  EXPECT_FALSE(a.equals(folder));
}

TEST(ProviderType, ExactWireStringsElseS3) {
  // Matching is exact and case-sensitive. Both "s3:team" and the empty text become S3, and so does
  // "staticProvider", which is not the wire form "static".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"S3", "S3"},         {"S3:plugin", "S3:plugin"}, {"S3:request", "S3:request"}, {"IDB", "IDB"},
      {"static", "static"}, {"S3:team", "S3:team"},     {"s3:team", "S3"},            {"", "S3"},
      {"idb", "S3"},        {"staticProvider", "S3"},
  };
  for (const auto& [text, wire] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(wireString(providerTypeFromString(text)), wire);
  }
}

// Builds the tree from the innermost folder outwards, wrapping the result so far as the only child
// of the next one. A depth of 2 gives f0 holding f1 holding f2, which is one folder more than the
// depth; a depth of 0 gives the leaf alone.
QJsonObject nestedFolders(int depth) {
  QJsonObject leaf{{"_id", QString("f%1").arg(depth)}, {"name", "leaf"}, {"createdAt", "2024-01-01T00:00:00Z"}};
  for (int i = depth - 1; i >= 0; --i) {
    leaf = QJsonObject{{"_id", QString("f%1").arg(i)},
                       {"name", QString("level %1").arg(i)},
                       {"createdAt", "2024-01-01T00:00:00Z"},
                       {"children", QJsonArray{leaf}}};
  }
  return leaf;
}

TEST(Folder, ReadsAndWritesNestedTrees) {
  // The input mixes a zone offset, whole seconds and microseconds, and leaves out several keys.
  // The first read normalises all that, so later comparisons use the written form and not this
  // text.
  const QJsonObject json = obj(R"({"_id": "root", "name": "Customers", "teamId": "t", "provider": "S3:team",
      "createdAt": "2024-02-01T14:03:10.5+01:00", "children": [
        {"_id": "a", "name": "A", "parentId": "root", "createdAt": "2024-02-01T14:03:10Z",
         "children": [{"_id": "a1", "name": "A1", "parentId": "a", "createdAt": "2024-02-01T14:03:10.000001Z"}]},
        {"_id": "b", "name": "B", "parentId": "root", "createdAt": "2024-02-01T14:03:10Z", "tags": {"icon": "Star"}}]})");
  const Folder root = Folder::fromJson(json);
  EXPECT_EQ(root.type(), "Folder");
  EXPECT_EQ(root.provider(), "S3:team");
  ASSERT_EQ(root.children.size(), 2);
  EXPECT_EQ(root.children[0].children[0].id, "a1");
  EXPECT_EQ(root.children[1].tags, (QMap<QString, QString>{{"icon", "Star"}}));

  const QJsonObject written = root.toJson();
  EXPECT_EQ(written.size(), 12);
  // A folder without children writes an empty list, not null and not a missing key.
  EXPECT_EQ(written["children"][0]["children"][0]["children"], QJsonArray());
  EXPECT_EQ(written["children"][0]["children"][0]["createdAt"], "2024-02-01T14:03:10.000001Z");
  const Folder back = Folder::fromJson(written);
  // The JSON comparison is the strict one. The two below it use operator==, which ignores
  // children, so the lists are compared separately.
  EXPECT_EQ(back.toJson(), written);
  EXPECT_EQ(back, root);
  EXPECT_EQ(back.children, root.children);

  // Reading and writing must cope with deep nesting: this tree has 401 folders, each inside the
  // one before.
  const Folder deep = Folder::fromJson(nestedFolders(400));
  EXPECT_EQ(Folder::fromJson(deep.toJson()).toJson(), deep.toJson());
}

TEST(Folder, ReadRules) {
  // Every level adds its list name and index to the path, so a bad date two levels down is
  // reported as children[1].children[0].createdAt.
  expectReadOutcomes(
      {
          {"no id fallback", R"({"id": "x"})", nullptr},
          {"children as object", R"({"children": {}})", "children"},
          {"child as text", R"({"children": ["x"]})", "children[0]"},
          {"deep child bad date", R"({"children": [{}, {"children": [{"createdAt": "x"}]}]})",
           "children[1].children[0].createdAt"},
          {"provider as number", R"({"provider": 1})", "provider"},
      },
      [](const QJsonObject& json) { Folder::fromJson(json); });
  // Unlike File, a folder takes its id from _id only. The read succeeds but leaves the id empty.
  EXPECT_EQ(Folder::fromJson(obj(R"({"id": "x"})")).id, "");
  EXPECT_TRUE(Folder::fromJson(obj(R"({"children": null})")).children.isEmpty());
}

TEST(Folder, EqualityAndHashUseIdNameAndTeam) {
  Folder a;
  a.id = "f";
  a.name = "N";
  a.teamId = "t";
  Folder b = a;
  // Children and parent differ from here on, yet the folders stay equal and must then have equal
  // hashes too. Only the change of team below separates them.
  b.children.append(Folder());
  b.parentId = "p";
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  b.teamId = "u";
  EXPECT_NE(a, b);
}

}  // namespace
