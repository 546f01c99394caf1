#pragma once

#include "features/settings/languages/LanguageOptions.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedLayout;

namespace app {

class GlassHeader;
class ScrollDetection;
class SettingsProvider;

// A full list of languages to choose one from, saved into the recorder
// settings and cached in a preference; the transcription and output
// pickers differ only in the table below their class. One save at a time:
// while loading or saving every row ignores taps.
class LanguagePickerScreen : public QWidget {
  Q_OBJECT

 public:
  struct Kind {
    QString title;
    QString intro;
    const char* settingKey;  // the recorder setting and the preference
    bool withAuto;           // "Auto" (no code) is offered and is the value when nothing is known
    QString savedToast;
    QString failedToast;
  };

  // `wide`: the host's toolbar titles the page, no header of its own.
  LanguagePickerScreen(Kind kind, SettingsProvider& settings, bool wide, std::function<void()> onBack,
                       QWidget* parent = nullptr);

  const std::optional<QString>& currentCode() const { return current_; }
  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_; }
  // The labels of every row in order, and the marked one's (none when no row is).
  QStringList rowLabels() const;
  std::optional<QString> markedLabel() const;
  // A tap on the row of that entry; ignored while loading or saving.
  void choose(const LanguageOptions::Entry& entry);

 private:
  QCoro::Task<> load();
  QCoro::Task<> save(std::optional<QString> code);
  void render();

  Kind kind_;
  SettingsProvider& settings_;
  std::optional<QString> current_;
  bool loading_ = true;
  bool saving_ = false;
  QList<LanguageOptions::Entry> entries_;
  QList<QAbstractButton*> rows_;
  QStackedLayout* body_;
  GlassHeader* header_ = nullptr;
  ScrollDetection* scroll_;
};

}  // namespace app
