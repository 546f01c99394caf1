#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace app {

// Opens the share sheet of a recording over `context`. Until the sharing
// feature installs its sheet a plain placeholder dialog shows. UI thread only.
class ShareSheetHook {
 public:
  using Open = std::function<void(QWidget* context, const QString& fileId)>;

  static void open(QWidget* context, const QString& fileId);
  // An empty function restores the placeholder.
  static void install(Open open);
};

}  // namespace app
