#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QWidget;

namespace app {

class SelectedVideoProvider;

// Where the free-prompt input (which runs a custom prompt as a template)
// plugs into the recording header. The templates feature installs the
// factory; without one the header leaves the slot empty. UI thread only.
class DocumentGenerationInputSlot {
 public:
  struct Args {
    QString fileId;
    std::function<void(const QString& templateId, const QString& title)> onRunStarted;
    std::function<void(const QString& keyOrId, const QJsonObject& result)> onRunUpdated;
    std::function<void(bool focused)> onFocusChanged;
    // The recording's holder the box reads and runs in; none: the app's open recording.
    SelectedVideoProvider* provider = nullptr;
  };
  using Factory = std::function<QWidget*(const Args& args, QWidget* parent)>;

  static void install(Factory factory);
  // The input, or nullptr while no factory is installed.
  static QWidget* create(const Args& args, QWidget* parent);
};

}  // namespace app
