#pragma once

#include "services/models/JsonReadError.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace records_test {

// Parses a JSON object literal; a broken literal fails the test.
QJsonObject obj(const char* json);
// The "data" object of tests/fixtures/records/<name>.
const QJsonObject fixtureData(const QString& name);

// A copy of root with the value at path (keys, or indexes into lists)
// replaced, or removed when value is nullopt.
QJsonValue withValueAt(const QJsonValue& root, const QStringList& path, const std::optional<QJsonValue>& value);
QJsonObject withValueAt(const QJsonObject& root, const QStringList& path, const std::optional<QJsonValue>& value);

// Runs read and reports how it ended: "" when it succeeded, else the
// JsonReadError's path (prefixed "error:" so that an error at the top level,
// whose path is empty, is told apart from success).
std::string readOutcome(const std::function<void()>& read);

// One table row: a JSON object and the path of the error its read must
// raise, or nullptr when it must read.
struct ReadCase {
  const char* name;
  const char* json;
  const char* errorPath;
};

template <typename Reader>
void expectReadOutcomes(const std::vector<ReadCase>& cases, Reader read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject json = obj(c.json);
    const std::string outcome = readOutcome([&] { read(json); });
    EXPECT_EQ(outcome, c.errorPath ? std::string("error:") + c.errorPath : std::string());
  }
}

}  // namespace records_test
