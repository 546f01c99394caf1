#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

class JsonReader;

// A timed piece of a file record's transcript; times in seconds. toJson is
// virtual so that a list of mixed segments writes each one's own keys.
class BaseSegment {
 public:
  BaseSegment() = default;
  BaseSegment(qint64 id, double start, double end, QString text)
      : id(id), start(start), end(end), text(std::move(text)) {}
  virtual ~BaseSegment() = default;
  BaseSegment(const BaseSegment&) = default;
  BaseSegment& operator=(const BaseSegment&) = default;

  qint64 id = 0;
  double start = 0.0;
  double end = 0.0;
  QString text;

  static BaseSegment fromJson(const QJsonObject& json);
  virtual QJsonObject toJson() const;
  friend bool operator==(const BaseSegment&, const BaseSegment&) = default;

 protected:
  void readBase(const JsonReader& r);
};

}  // namespace app
