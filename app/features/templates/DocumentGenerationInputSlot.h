#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QWidget;

namespace app {

class SelectedVideoProvider;

// Where the free-prompt input (which runs a custom prompt as a template)
// plugs into a recording's header: what the header gives the input, and the
// factory the shell hands the header. UI thread only.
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
};

}  // namespace app
