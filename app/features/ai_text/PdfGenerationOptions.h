#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The options of one PDF export, sent as the request body; a field is
// written only when set (true, for includeScreenshots), so none gives {}.
struct PdfGenerationOptions {
  bool includeScreenshots = false;
  std::optional<QString> customContent;  // the document text to render
  std::optional<QString> customTitle;    // its title, also the file name's

  QJsonObject toJson() const;
  // "<title>-document.pdf" with every "/" of the title a "-"; "transcript.pdf" without a title.
  QString fileName() const;
};

}  // namespace app
