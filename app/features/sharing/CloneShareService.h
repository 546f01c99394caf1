#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace app {

// Reads the share token of a clone-share link: "vantrel://clone-share?shareToken=..."
// or a web link whose fragment holds "clone-share" and a "shareToken" query.
class CloneShareService {
 public:
  // None for any other link, or an empty token. Never fails.
  static std::optional<QString> parseCloneShareToken(const QUrl& link);
};

}  // namespace app
