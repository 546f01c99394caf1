#pragma once

#include <QVariant>

namespace app {

// What the runner's recorder says it is doing; each flag holds only when the
// runner sent exactly true.
struct RecorderRuntimeState {
  bool isRecording = false;
  bool isPaused = false;

  static RecorderRuntimeState fromAnswer(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap map = answer.toMap();
    const auto exactlyTrue = [&map](const char* key) {
      const QVariant v = map.value(QLatin1String(key));
      return v.typeId() == QMetaType::Bool && v.toBool();
    };
    return {exactlyTrue("isRecording"), exactlyTrue("isPaused")};
  }
  friend bool operator==(const RecorderRuntimeState&, const RecorderRuntimeState&) = default;
};

}  // namespace app
