/*
 * Turns JSON text and fixture files into objects for the record tests, edits copies of them and
 * reduces a read to a comparable string. Parse problems are reported with EXPECT, so the test is
 * marked failed but runs on with whatever object resulted.
 */
#include "RecordTestSupport.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace records_test {

QJsonObject obj(const char* json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json << ": " << error.errorString().toStdString();
  EXPECT_TRUE(doc.isObject()) << json;
  return doc.object();
}

const QJsonObject fixtureData(const QString& name) {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
  return doc.object().value(QStringLiteral("data")).toObject();
}

QJsonValue withValueAt(const QJsonValue& root, const QStringList& path, const std::optional<QJsonValue>& value) {
  // Ends the recursion: the value itself replaces whatever stood here. Removal stops one level
  // earlier, at the parent.
  if (path.isEmpty()) return value.value_or(QJsonValue());
  const QString& head = path.first();
  const QStringList rest = path.mid(1);
  if (root.isArray()) {
    QJsonArray array = root.toArray();
    // The index must lie inside the list; a key that is no number becomes 0.
    const int i = head.toInt();
    if (rest.isEmpty() && !value)
      array.removeAt(i);
    else
      array[i] = withValueAt(array.at(i), rest, value);
    return array;
  }
  // A missing parent reads as an empty object, so setting 1 at {"a", "b"} in {} gives {"a": {"b":
  // 1}}.
  QJsonObject object = root.toObject();
  if (rest.isEmpty() && !value)
    object.remove(head);
  else
    object[head] = withValueAt(object.value(head), rest, value);
  return object;
}

QJsonObject withValueAt(const QJsonObject& root, const QStringList& path, const std::optional<QJsonValue>& value) {
  return withValueAt(QJsonValue(root), path, value).toObject();
}

std::string readOutcome(const std::function<void()>& read) {
  try {
    read();
    return {};
  } catch (const app::JsonReadError& e) {
    return "error:" + e.path().toStdString();
  }
}

}  // namespace records_test
