#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QToolButton;

namespace app {

// The "Translate Transcript" sheet: a search field and the languages, the
// popular ones first while nothing is searched. UI thread only.
class LanguagePickerBottomSheet : public QWidget {
  Q_OBJECT

 public:
  struct Row {
    enum class Kind { header, language, empty } kind = Kind::language;
    QString text;  // the header, the language's name or the no-match text
    QString code;
    bool selected = false;
    bool lastInCard = false;  // drawn without a hairline under it
    friend bool operator==(const Row&, const Row&) = default;
  };
  // What the list shows for a query and the selected code.
  static QList<Row> rows(const QString& query, const std::optional<QString>& selected);

  LanguagePickerBottomSheet(std::function<void(const QString& code)> onSelected, std::optional<QString> selected,
                            QWidget* parent = nullptr);

  // The chosen code; none when the sheet closed without a choice.
  static QCoro::Task<std::optional<QString>> show(QWidget* context, std::optional<QString> selected);

  QLineEdit* search() const { return search_; }
  QListWidget* list() const { return list_; }

 private:
  void refill();

  std::function<void(const QString&)> onSelected_;
  std::optional<QString> selected_;
  QLineEdit* search_;
  QToolButton* clear_;
  QListWidget* list_;
};

}  // namespace app
