/*
 * Shows a searchable language list in a bottom sheet and hands back the chosen code. Typing in the
 * search field or a theme change rebuilds the whole list through refill(), which turns the plain
 * rows computed by rows() into list items. A click reads the code stored on the item and passes it
 * to a callback. show() installs a callback that records the code and pops the sheet, then waits
 * for the sheet to close before it returns what was recorded.
 */
#include "features/translation/LanguagePickerBottomSheet.h"

#include "features/languages/OutputLanguageUtils.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace app {
namespace {

constexpr int kSearchHeight = 40;

// Appends one row per language. A selected value of nullopt equals no code, so nothing is marked,
// and an empty list adds no rows. With three languages the row at index 2 gets lastInCard, since 2
// + 1 == 3.
void addCard(QList<LanguagePickerBottomSheet::Row>& out, const QList<OutputLanguage>& languages,
             const std::optional<QString>& selected) {
  using Row = LanguagePickerBottomSheet::Row;
  for (qsizetype i = 0; i < languages.size(); ++i) {
    out << Row{Row::Kind::language, languages[i].name, languages[i].code, selected == languages[i].code,
               i + 1 == languages.size()};
  }
}

}  // namespace

QList<LanguagePickerBottomSheet::Row> LanguagePickerBottomSheet::rows(const QString& query,
                                                                      const std::optional<QString>& selected) {
  QList<Row> out;
  // Only a truly empty query gives the two headed cards; a single space already goes to
  // searchLanguages() as it is. A selected code found in both cards is marked in both.
  if (query.isEmpty()) {
    out << Row{Row::Kind::header, QStringLiteral("Popular Languages")};
    addCard(out, OutputLanguageUtils::getPopularLanguages(), selected);
    out << Row{Row::Kind::header, QStringLiteral("All Languages")};
    addCard(out, OutputLanguageUtils::getAllLanguagesSorted(), selected);
    return out;
  }
  const QList<OutputLanguage> found = OutputLanguageUtils::searchLanguages(query);
  if (found.isEmpty()) {
    out << Row{Row::Kind::empty, QStringLiteral("No languages found for \"") + query + QLatin1Char('"')};
    return out;
  }
  // Matches form one card without a header.
  addCard(out, found, selected);
  return out;
}

LanguagePickerBottomSheet::LanguagePickerBottomSheet(std::function<void(const QString&)> onSelected,
                                                     std::optional<QString> selected, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)), selected_(std::move(selected)) {
  setObjectName(QStringLiteral("languagePicker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);
  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("languageSearch"));
  search_->setPlaceholderText(QStringLiteral("Search languages..."));
  search_->setFixedHeight(kSearchHeight);
  // The glyph takes its colour from the theme at this moment, so the theme handler below has to
  // set it again.
  setSearchFieldGlyph(search_, ThemeController::current().colors.textFieldPlaceholder);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("languageSearchClear"));
  clear_->setText(QStringLiteral("✕"));
  clear_->setAutoRaise(true);
  clear_->setVisible(false);
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(clear_);
  column->addLayout(searchRow);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("languageList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMinimumSize(360, 420);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAttribute(Qt::WA_TranslucentBackground);
  list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
  column->addWidget(list_, 1);
  // textChanged also fires when the text is changed by code, so the clear button only needs to
  // clear the field: this handler then refills the list and hides the button.
  connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    setSearchFieldGlyph(search_, ThemeController::current().colors.textFieldPlaceholder);
    // Item colours are fixed when the items are built, so a new theme needs new items.
    refill();
  });
  connect(clear_, &QToolButton::clicked, search_, &QLineEdit::clear);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString code = item->data(Qt::UserRole).toString();
    // Header and no-match rows carry no UserRole data, so their code reads as empty and is
    // ignored.
    if (!code.isEmpty() && onSelected_) onSelected_(code);
  });
  // Must come after all three widgets exist, as refill() uses each of them.
  refill();
}

void LanguagePickerBottomSheet::refill() {
  clear_->setVisible(!search_->text().isEmpty());
  // Deletes the old items, so no item pointer may be kept across a refill.
  list_->clear();
  const Theme& theme = ThemeController::current();
  for (const Row& row : rows(search_->text(), selected_)) {
    // Passing the list as parent appends the item and gives the list ownership.
    auto* item = new QListWidgetItem(list_);
    switch (row.kind) {
      case Row::Kind::header:
        item->setText(row.text);
        item->setFlags(Qt::NoItemFlags);
        item->setFont(Theme::font(13, QFont::DemiBold));
        item->setForeground(Theme::faded(theme.colors.text, 0.6));
        break;
      case Row::Kind::empty:
        item->setText(row.text);
        item->setFlags(Qt::NoItemFlags);
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(Theme::faded(theme.colors.text, 0.6));
        break;
      case Row::Kind::language:
        // A selected "French" with code "fr" reads "French   FR   ✓".
        item->setText(row.text + QStringLiteral("   ") + row.code.toUpper() + (row.selected ? QStringLiteral("   ✓") : QString()));
        // The click handler returns this code, unlike the upper-cased one in the label.
        item->setData(Qt::UserRole, row.code);
        item->setFont(Theme::font(14, row.selected ? QFont::DemiBold : QFont::Normal));
        item->setForeground(row.selected ? theme.colors.primary : theme.colors.text);
        break;
    }
  }
}

QCoro::Task<std::optional<QString>> LanguagePickerBottomSheet::show(QWidget* context, std::optional<QString> selected) {
  // Shared between this coroutine and the sheet's callback, so the choice can still be read after
  // the sheet and its callback are destroyed.
  auto chosen = std::make_shared<std::optional<QString>>();
  auto* sheet = new LanguagePickerBottomSheet(
      [chosen](const QString& code) { *chosen = code; }, std::move(selected));
  // A choice closes the sheet.
  QPointer<LanguagePickerBottomSheet> guard(sheet);
  // Replaces the constructor's callback, because closing the sheet needs a pointer to it, which
  // exists only after construction. The guard is weak, so a sheet already destroyed is not popped.
  sheet->onSelected_ = [chosen, guard](const QString& code) {
    *chosen = code;
    if (guard) DialogRoute::pop(guard);
  };
  auto showing = StretchyBottomSheet::show(context, sheet, QStringLiteral("Translate Transcript"), {},
                                           SheetFractions{0.7, 0.2, 0.8});
  co_await showing;
  // Still nullopt if the sheet closed without a click on a language.
  co_return *chosen;
}

}  // namespace app
