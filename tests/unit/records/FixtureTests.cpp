/*
 * Runs the recorded JSON answers through their record readers, first unchanged and then with one
 * value at a time replaced or removed. A shared table pairs each fixture with its read call, and
 * both fixture-wide tests loop over it, so a new row is covered by both. The sweep collects the
 * paths of an answer, builds changed copies with withValueAt and accepts either a successful read
 * or a JsonReadError. A last test checks that extremely deep text is already refused by the JSON
 * parser.
 */
#include "RecordTestSupport.h"

#include "services/models/GetFileResponse.h"
#include "services/models/InitialDataResponse.h"
#include "services/models/JsonReader.h"
#include "services/models/SharedWithMeResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <exception>

using namespace app;
using records_test::fixtureData;
using records_test::withValueAt;

namespace {

// The read result is dropped: returning means success, and failure is reported by throwing.
struct FixtureReader {
  const char* fixture;
  std::function<void(const QJsonObject&)> read;
};

const std::vector<FixtureReader>& fixtureReaders() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<FixtureReader> readers = {
      {"init.json", [](const QJsonObject& data) { InitialDataResponse::fromJson(data); }},
      {"files_page.json",
       [](const QJsonObject& data) {
         // The file list is read directly from its key, as the page is not wrapped in a response
         // record here.
         JsonReader(data).records<File>(QStringLiteral("fileSystem"));
       }},
      {"file_details.json", [](const QJsonObject& data) { GetFileResponse::fromJson(data); }},
      {"shared_with_me.json", [](const QJsonObject& data) { SharedWithMeResponse::fromJson(data); }},
  };
  return readers;
}

// Every path to a value inside root.
void collectPaths(const QJsonValue& value, const QStringList& at, QList<QStringList>* out) {
  // The root has an empty path and is skipped. For {"a": [5]} the result is ["a"] and then ["a",
  // "0"], so containers are replaced as a whole as well as their elements.
  if (!at.isEmpty()) out->append(at);
  if (value.isObject()) {
    // Held in a variable so that begin() and end() belong to the same object; two toObject() calls
    // would give iterators of two temporaries.
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) collectPaths(it.value(), at + QStringList{it.key()}, out);
  } else if (value.isArray()) {
    const QJsonArray a = value.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) collectPaths(a.at(i), at + QStringList{QString::number(i)}, out);
  }
}

QJsonValue deeplyNested(int depth) {
  // Wraps [1] alternately in an object and a list: depth 2 gives [{"k": [1]}]. Built in memory, it
  // does not pass through the text parser.
  QJsonValue v = QJsonArray{1};
  for (int i = 0; i < depth; ++i) v = (i % 2) ? QJsonValue(QJsonArray{v}) : QJsonValue(QJsonObject{{"k", v}});
  return v;
}

TEST(RecordFixtures, EveryFixtureReads) {
  for (const auto& r : fixtureReaders()) {
    SCOPED_TRACE(r.fixture);
    const QJsonObject data = fixtureData(r.fixture);
    // An empty map could read without error and prove nothing about the fixture.
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(records_test::readOutcome([&] { r.read(data); }), "");
  }
  const QJsonObject page = fixtureData("files_page.json");
  const QList<File> files = JsonReader(page).records<File>("fileSystem");
  ASSERT_EQ(files.size(), 5);
  EXPECT_TRUE(files.last().isImporting());
  EXPECT_EQ(files.last().url, "https://media.example.test/keynote-2024.mp4");
  EXPECT_EQ(page["pagination"]["totalCount"].toInt(), files.size());
}

// Hostile answers: every value of every fixture replaced by values of every
// other JSON type, huge numbers and deep nesting, and every key removed. A
// read must either succeed or end in a JsonReadError; nothing else escapes.
TEST(RecordFixtures, MalformedAnswersEndInACleanError) {
  const std::vector<std::pair<const char*, QJsonValue>> hostile = {
      {"number", 12345},
      {"fraction", 0.5},
      {"huge number", 1e308},
      {"huge negative", -1e308},
      {"beyond 64 bits", 18446744073709551616.0},
      {"text", "not what you expect"},
      {"date-like text", "2024-02-30T25:61:00+99:99"},
      {"boolean", true},
      {"null", QJsonValue()},
      {"empty list", QJsonArray()},
      {"empty object", QJsonObject()},
      {"list of junk", QJsonArray{1, "x", QJsonValue(), QJsonArray{}}},
      {"deep nesting", deeplyNested(400)},
  };
  for (const auto& r : fixtureReaders()) {
    SCOPED_TRACE(r.fixture);
    const QJsonObject data = fixtureData(r.fixture);
    QList<QStringList> paths;
    collectPaths(data, {}, &paths);
    // Each path gets 14 reads: 13 replacement values and one removal. With 10 paths that makes 140
    // reads, of which more than 35 must fail.
    int reads = 0, failures = 0;
    for (const QStringList& path : paths) {
      // nullopt removes the key, whereas a default QJsonValue sets it to null; both cases are
      // needed.
      std::vector<std::pair<std::string, std::optional<QJsonValue>>> mutations = {{"removed", std::nullopt}};
      for (const auto& [name, value] : hostile) mutations.push_back({name, value});
      for (const auto& [name, value] : mutations) {
        const QJsonObject changed = withValueAt(data, path, value);
        ++reads;
        try {
          r.read(changed);
        } catch (const JsonReadError& e) {
          ++failures;
          EXPECT_FALSE(e.message().isEmpty());
        } catch (const std::exception& e) {
          // Records the failure without leaving the loop, so one run lists the other offending
          // paths too.
          ADD_FAILURE() << path.join('.').toStdString() << " = " << name << ": " << e.what();
        }
      }
    }
    // The sweep must have hit typed keys, not only lenient ones.
    EXPECT_GT(failures, reads / 4) << failures << " of " << reads;
  }
}

TEST(RecordFixtures, NestingBeyondTheParserLimitNeverReachesAReader) {
  QByteArray deep = R"({"data": {"folders": [)";
  // Each round opens an object and a list, which adds 6000 levels to the three already open.
  for (int i = 0; i < 3000; ++i) deep += R"({"children": [)";
  QJsonParseError error;
  EXPECT_TRUE(QJsonDocument::fromJson(deep, &error).isNull());
  EXPECT_NE(error.error, QJsonParseError::NoError);
}

}  // namespace
