#pragma once

#include "features/settings/account/VocabularySaver.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace app {

class TeamProvider;
class VocabularyRow;

// The selected team's custom vocabulary: read once when the page opens,
// every accepted add, edit or delete saved as the whole list through the
// serialised saver. The list on screen changes before its save; a failed
// save shows the error banner and a toast and keeps the list. UI thread only.
class CustomVocabularyScreen : public QWidget {
  Q_OBJECT

 public:
  CustomVocabularyScreen(TeamProvider* teams, bool wide, std::function<void()> onBack, QWidget* parent = nullptr);
  ~CustomVocabularyScreen() override;

  const QStringList& terms() const { return terms_; }
  QString errorMessage() const { return error_; }
  bool isAdding() const { return adding_; }
  std::optional<int> editingIndex() const { return editing_; }
  QLineEdit* addInput() const { return addInput_; }
  QList<VocabularyRow*> rows() const;
  bool showsEmptyNotice() const;
  bool showsErrorBanner() const;

  void startAddingNew();
  // Adds the add input's text; a refused term leaves the field open with it.
  void addTerm();
  void cancelAddingNew();
  void editTerm(int index);
  // Saves the edit input's text into the row at `index`, then ends editing.
  void saveEdit(int index);
  void cancelEdit();
  // The confirmation; resolves after it closed (true: deleted).
  QCoro::Task<bool> confirmDelete(int index);
  void deleteTerm(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fetch();
  void accept(QStringList terms);
  void onSaved(bool saved);
  void rebuild();
  // Rows [from, to) before the add row.
  void appendRows(int from, int to, bool dark);
  void scheduleRows(int from);
  void watchOutsidePresses();

  static constexpr int kRowsAtOnce = 60;

  QPointer<TeamProvider> teams_;
  bool wide_;
  VocabularySaver saver_;
  QStringList terms_;
  QString error_;
  bool adding_ = false;
  std::optional<int> editing_;
  QString addText_;
  QString editText_;
  bool watching_ = false;
  quint64 buildGeneration_ = 0;

  QLabel* banner_ = nullptr;
  QVBoxLayout* cardColumn_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* empty_ = nullptr;
  QLineEdit* addInput_ = nullptr;
  QWidget* addBox_ = nullptr;
  QPointer<QLineEdit> editInput_;
  QPointer<VocabularyRow> editingRow_;
};

}  // namespace app
