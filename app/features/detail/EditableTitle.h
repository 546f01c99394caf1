#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace app {

// A title shown on one line that a click turns into a borderless field in
// the same style. The header and the toolbar commit differently:
// - header: on submit, the text as typed; a click outside discards;
// - toolbar: the trimmed text, when the field loses focus.
// In both a text that is unchanged or blank after trimming is never
// committed, and a failed commit puts the stored title back with the toast
// "Failed to update title". UI thread only.
class EditableTitle : public QWidget {
  Q_OBJECT

 public:
  enum class Rule { header, toolbar };
  // Renames; gives the name now stored, or nothing when the rename failed.
  using Commit = std::function<QCoro::Task<std::optional<QString>>(QString text)>;

  EditableTitle(Rule rule, QWidget* parent = nullptr);
  ~EditableTitle() override;

  void setCommit(Commit commit) { commit_ = std::move(commit); }
  // The owner's title. The header takes it at once and ends editing; the
  // toolbar takes it into the field only while not editing.
  void setTitle(const QString& title);
  QString title() const { return title_; }
  void setAlignment(Qt::Alignment alignment);
  void setTextFont(const QFont& font);

  void startEditing();
  bool isEditing() const { return editing_; }
  bool isCommitting() const { return committing_; }
  QLineEdit* field() const { return field_; }
  QLabel* label() const { return label_; }
  QString shownText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void onSubmitted();
  void onFocusLost();
  void endEditing();
  void discard();
  QCoro::Task<> commit(QString text);
  void refreshLabel();
  void applyTheme();

  Rule rule_;
  Commit commit_;
  QString title_;
  bool editing_ = false;
  bool committing_ = false;
  QStackedLayout* stack_;
  QLabel* label_;
  QLineEdit* field_;
};

}  // namespace app
