#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace app {

// The answer of the two dictation clean-up routes: either the text itself,
// or event-stream lines whose "data: " payloads carry JSON chunks with the
// next fragment in choices[0].delta.content. Pure functions: a streamed
// reader can feed it line by line later.
class CleanupAnswer {
 public:
  // The whole answer, trimmed: the plain body, or the fragments joined.
  static QString parse(const QString& body);
  // One line's fragment: none for other lines, "[DONE]", a payload that is
  // not JSON or one without text content.
  static std::optional<QString> fragmentOf(QStringView line);
};

}  // namespace app
