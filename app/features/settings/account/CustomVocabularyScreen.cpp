/*
 * Shows the selected team's terms as editable rows and saves each change. Adding, editing and
 * deleting ask VocabularyTerms for a new list, which accept() shows at once and hands to the
 * saver; the result comes back in onSaved(). The card is not patched: rebuild() discards its
 * contents and draws them again from the state members, so these must be set before it is called.
 * Rows carry their index and fit only the build they were made in. While an input is open, an
 * application-wide event filter commits it on a press elsewhere in the window.
 */
#include "features/settings/account/CustomVocabularyScreen.h"

#include "features/settings/account/VocabularyRow.h"
#include "features/settings/account/VocabularyTerms.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "features/team/TeamProvider.h"
#include "services/AppException.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/IconButton.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CustomVocabularyScreen"));
  return instance;
}

const QString kSaveFailed = QStringLiteral("Failed to update custom vocabulary");

// The provider and its team are checked when a save runs, not when this is called, as either can
// change in between. `teams` is a capture and lives in the function object, not in the coroutine's
// frame; it is read only before the await.
VocabularySaver::Save saveTo(QPointer<TeamProvider> teams) {
  return [teams](QStringList terms) -> QCoro::Task<> {
    if (!teams || !teams->selectedTeam()) throw AppException(QStringLiteral("No team selected"));
    QJsonObject entry{{QString::fromLatin1(VocabularyTerms::kKey), VocabularyTerms::write(terms)}};
    auto saving = teams->updateTeamSettings(entry, teams->selectedTeamId());
    co_await saving;
  };
}

}  // namespace

// `saver_` is initialised from `teams_`, so `teams_` has to be declared before it in the class.
CustomVocabularyScreen::CustomVocabularyScreen(TeamProvider* teams, bool wide, std::function<void()> onBack,
                                               QWidget* parent)
    : QWidget(parent),
      teams_(teams),
      wide_(wide),
      saver_(saveTo(teams_), [this](bool saved) { onSaved(saved); }) {
  setObjectName(QStringLiteral("customVocabularyScreen"));
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  QScrollArea* scroll = makeSettingsSubScreen(this, wide, QStringLiteral("Custom Vocabulary"),
                                              QStringLiteral("customVocabularyBack"), std::move(onBack));
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(wide ? 16 : 20, 16, wide ? 16 : 20, 24);
  column->setSpacing(12);
  banner_ = new QLabel(content);
  banner_->setObjectName(QStringLiteral("vocabularyErrorBanner"));
  banner_->setWordWrap(true);
  banner_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:8px;padding:10px;}")
                             .arg(theme.colors.error.name(), QColor(0xFF, 0xE5, 0xE5).name()));
  banner_->hide();
  column->addWidget(banner_);
  auto* description = makeSettingsText(QStringLiteral("Add custom terms to improve transcription accuracy for "
                                                      "specialized vocabulary, names, or technical terms."),
                                       SettingsStyles::lineSize(wide) + 1, QFont::Normal,
                                       SettingsStyles::dimmedText(theme), content);
  description->setWordWrap(true);
  column->addWidget(description);
  auto* card = new SettingsCard(wide, content);
  card->setObjectName(QStringLiteral("vocabularyCard"));
  card->column()->setContentsMargins(0, 4, 0, 4);
  card->column()->setSpacing(0);
  card_ = card;
  cardColumn_ = card->column();
  column->addWidget(card);
  empty_ = new QWidget(content);
  empty_->setObjectName(QStringLiteral("vocabularyEmptyNotice"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  auto* headline = makeSettingsText(QStringLiteral("No custom terms yet"), SettingsStyles::titleSize(wide) + 2,
                                    QFont::DemiBold, SettingsStyles::primaryText(dark), empty_);
  headline->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(headline);
  auto* hint = makeSettingsText(QStringLiteral("Add your first term above to get started"),
                                SettingsStyles::lineSize(wide) + 1, QFont::Normal, SettingsStyles::dimmedText(theme),
                                empty_);
  hint->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(hint);
  column->addWidget(empty_);
  column->addStretch();
  scroll->setWidget(content);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &CustomVocabularyScreen::rebuild);
  // Comes last because it ends in rebuild(), which uses the card, the empty notice and the banner
  // created above.
  fetch();
}

CustomVocabularyScreen::~CustomVocabularyScreen() {
  if (watching_) qApp->removeEventFilter(this);
}

// With no provider or no selected team the list is left empty.
void CustomVocabularyScreen::fetch() {
  terms_.clear();
  if (teams_ && teams_->selectedTeam()) {
    terms_ = VocabularyTerms::read(teams_->selectedTeam()->fileOptions.value(QLatin1String(VocabularyTerms::kKey)));
  }
  rebuild();
}

// Finds direct children only, which is how appendRows() creates the rows. On a long list the rows
// that scheduleRows() has yet to add are missing.
QList<VocabularyRow*> CustomVocabularyScreen::rows() const {
  return card_->findChildren<VocabularyRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// isHidden() looks at the widget's own state, so the answer also holds while the window is not
// shown; isVisible() would then be false.
bool CustomVocabularyScreen::showsEmptyNotice() const { return !empty_->isHidden(); }

bool CustomVocabularyScreen::showsErrorBanner() const { return !banner_->isHidden(); }

// The screen changes before the save has finished. The member takes its copy first, because the
// parameter is moved into the saver at the end. A failed save brings up the banner but leaves
// `terms_` as accepted here.
void CustomVocabularyScreen::accept(QStringList terms) {
  terms_ = terms;
  error_.clear();
  rebuild();
  saver_.save(std::move(terms));
}

// Sets the banner directly rather than through rebuild(), which would replace an input the user
// may be typing in.
void CustomVocabularyScreen::onSaved(bool saved) {
  if (saved) {
    error_.clear();
  } else {
    error_ = kSaveFailed;
    showToast(this, kSaveFailed, {.isError = true});
  }
  banner_->setText(error_);
  banner_->setVisible(!error_.isEmpty());
}

void CustomVocabularyScreen::startAddingNew() {
  adding_ = true;
  // This is what makes the field open empty: when it was last closed, rebuild() copied its text
  // back into `addText_`.
  addText_.clear();
  rebuild();
  // Focus is set on the next turn of the event loop, once the click that led here has been
  // handled. Another rebuild may have deleted the field by then, hence the guarded pointer.
  QPointer<QLineEdit> input = addInput_;
  QTimer::singleShot(0, this, [input] {
    if (input) input->setFocus();
  });
}

void CustomVocabularyScreen::addTerm() {
  if (addInput_) addText_ = addInput_->text();
  // Blank text leaves the field open. Trimming is for this test only; added() gets the text as
  // typed.
  if (addText_.trimmed().isEmpty()) return;
  std::optional<QStringList> next = VocabularyTerms::added(terms_, addText_);
  if (!next) return;  // a listed term: the field stays open with the text
  // Must be false before accept(), whose rebuild() would otherwise draw the input again instead of
  // the add row.
  adding_ = false;
  addText_.clear();
  accept(std::move(*next));
}

void CustomVocabularyScreen::cancelAddingNew() {
  adding_ = false;
  addText_.clear();
  rebuild();
}

void CustomVocabularyScreen::editTerm(int index) {
  // Rows pass the index they were built with, so it is checked against the present list.
  if (index < 0 || index >= terms_.size()) return;
  editing_ = index;
  // The stored term is the editor's starting text; rebuild() hands it to the row.
  editText_ = terms_.at(index);
  rebuild();
  QPointer<QLineEdit> input = editInput_;
  QTimer::singleShot(0, this, [input] {
    if (!input) return;
    input->setFocus();
    input->selectAll();
  });
}

void CustomVocabularyScreen::saveEdit(int index) {
  if (editInput_) editText_ = editInput_->text();
  std::optional<QStringList> next = VocabularyTerms::edited(terms_, index, editText_);
  // The editor closes either way: with a new list through accept(), without one through a plain
  // rebuild() that saves nothing.
  editing_.reset();
  if (next) {
    accept(std::move(*next));
  } else {
    rebuild();
  }
}

void CustomVocabularyScreen::cancelEdit() {
  editing_.reset();
  rebuild();
}

QCoro::Task<bool> CustomVocabularyScreen::confirmDelete(int index) {
  if (index < 0 || index >= terms_.size()) co_return false;
  // After the dialog the term is found by its text, not by its index: if "b" was chosen at index 1
  // of "a", "b", "c" and "a" has gone meanwhile, indexOf() gives 0.
  const QString term = terms_.at(index);
  QPointer<CustomVocabularyScreen> self(this);
  auto* text = new QLabel(QStringLiteral("This will delete \"") + term + QStringLiteral("\". This action cannot be undone."));
  text->setObjectName(QStringLiteral("deleteTermText"));
  text->setWordWrap(true);
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("deleteTermCancel"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteTermConfirm"));
  confirm->setDestructive(true);
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Term"), text, {cancel, confirm}, options);
  // The screen can be destroyed during this await, so from here on members are reached through
  // `self` only.
  const bool confirmed = (co_await asking).toBool();
  if (!confirmed || !self) co_return false;
  // The list may have changed while the dialog was open: delete that term.
  const int now = self->terms_.indexOf(term);
  if (now < 0) co_return false;
  self->deleteTerm(now);
  co_return true;
}

// Later terms move up by one after a deletion, so an open edit is closed instead of being left on
// an index that now means another term. If removed() gives no list, the edit stays open.
void CustomVocabularyScreen::deleteTerm(int index) {
  std::optional<QStringList> next = VocabularyTerms::removed(terms_, index);
  if (!next) return;
  editing_.reset();
  accept(std::move(*next));
}

// The filter sees the events of the whole application, so it is installed only while an input is
// open. `watching_` holds the present state, and a call without a change does nothing.
void CustomVocabularyScreen::watchOutsidePresses() {
  const bool open = adding_ || editing_.has_value();
  if (open == watching_) return;
  watching_ = open;
  if (open) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

// Returns false on every path, so the press still reaches its widget. Presses in another window or
// inside the open input commit nothing.
bool CustomVocabularyScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (target->window() != window()) return false;
  if (adding_ && addBox_ && (target == addBox_ || addBox_->isAncestorOf(target))) return false;
  if (editing_ && editingRow_ && editingRow_->holdsEditorPart(target)) return false;
  // A press outside the open input commits it, before the press does its own work.
  if (adding_) {
    if (addInput_) addText_ = addInput_->text();
    if (!addText_.trimmed().isEmpty()) {
      // Committing rebuilds the card and would take away the very widget this press is meant for,
      // so it waits for the next event-loop turn. The text has already been read above.
      QTimer::singleShot(0, this, [this] { addTerm(); });
    } else {
      QTimer::singleShot(0, this, [this] { cancelAddingNew(); });
    }
  } else if (editing_) {
    const int index = *editing_;
    if (editInput_) editText_ = editInput_->text();
    QTimer::singleShot(0, this, [this, index] {
      // The press may itself have ended the edit or moved it to another row before the timer runs;
      // only an edit still on the same index is saved.
      if (editing_ == index) saveEdit(index);
    });
  }
  return false;
}

// Builds the rows from `from` up to but not including `to`, which must not exceed the number of
// terms. The actions capture `i`; that index stays right because accept() and fetch(), which
// change the list, both rebuild the rows.
void CustomVocabularyScreen::appendRows(int from, int to, bool dark) {
  QPointer<CustomVocabularyScreen> self(this);
  for (int i = from; i < to; ++i) {
    // The remove action drops its task at once; a QCoro coroutine runs on without its Task object.
    VocabularyRow::Actions actions{
        .edit = [self, i] { if (self) self->editTerm(i); },
        .save = [self, i] { if (self) self->saveEdit(i); },
        .cancel = [self] { if (self) self->cancelEdit(); },
        .remove = [self, i] { if (self) auto asking = self->confirmDelete(i); },
    };
    const bool editing = editing_ == i;
    // The last row's hairline separates it from the add row.
    auto* row = new VocabularyRow(terms_.at(i), editing, editText_, dark, wide_, true, std::move(actions), card_);
    // Inserted by index, not appended: later batches must go above the add row, which is already
    // in the column.
    cardColumn_->insertWidget(i, row);
    if (editing) {
      editInput_ = row->editor();
      editingRow_ = row;
    }
  }
}

// Adds the remaining rows in batches, one per event-loop turn, so that a long list does not block
// the window.
void CustomVocabularyScreen::scheduleRows(int from) {
  // Remembered at scheduling time: a rebuild() in between raises the counter, and this batch then
  // leaves the new rows alone.
  const quint64 generation = buildGeneration_;
  QTimer::singleShot(0, this, [this, from, generation] {
    if (generation != buildGeneration_) return;  // rebuilt meanwhile
    const int to = std::min<int>(int(terms_.size()), from + kRowsAtOnce * 4);
    appendRows(from, to, ThemeController::current().isDark());
    if (to < terms_.size()) scheduleRows(to);
  });
}

void CustomVocabularyScreen::rebuild() {
  const bool dark = ThemeController::current().isDark();
  // Rescues the text being typed before the old field is dropped; a theme change in the middle of
  // typing would lose it otherwise.
  if (addInput_) addText_ = addInput_->text();
  while (QLayoutItem* item = cardColumn_->takeAt(0)) {
    // takeAt() releases just the layout item, so the widget is deleted separately. deleteLater()
    // is needed because rebuild() can run inside a signal of one of these widgets, such as the add
    // button's click.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // deleteLater keeps the old rows findable until the loop runs; hide and
  // unparent them from the lookups now.
  for (VocabularyRow* old : card_->findChildren<VocabularyRow*>(QString(), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  addInput_ = nullptr;
  addBox_ = nullptr;
  // The old editor lives on until the event loop deletes it, so its pointers are cleared by hand
  // and set again only if a row is built for editing.
  editInput_.clear();
  editingRow_.clear();
  ++buildGeneration_;
  // The rows in view first; a long list gets the rest after the first frame.
  const int now = std::min<int>(int(terms_.size()), std::max(kRowsAtOnce, editing_.value_or(0) + 1));
  appendRows(0, now, dark);
  if (now < terms_.size()) scheduleRows(now);
  const Theme& theme = ThemeController::current();
  if (adding_) {
    addBox_ = new QWidget(card_);
    addBox_->setObjectName(QStringLiteral("vocabularyAddField"));
    auto* line = new QHBoxLayout(addBox_);
    line->setContentsMargins(16, 2, 8, 2);
    addInput_ = new QLineEdit(addText_, addBox_);
    addInput_->setObjectName(QStringLiteral("vocabularyAddInput"));
    addInput_->setPlaceholderText(QStringLiteral("Enter new term..."));
    connect(addInput_, &QLineEdit::returnPressed, this, [this] { addTerm(); });
    line->addWidget(addInput_, 1);
    auto* confirm = new IconButton(Glyph::check, QStringLiteral("Add"), [this] { addTerm(); }, addBox_);
    confirm->setObjectName(QStringLiteral("vocabularyAddConfirm"));
    line->addWidget(confirm);
    auto* cancel = new IconButton(Glyph::close, QStringLiteral("Cancel"), [this] { cancelAddingNew(); }, addBox_);
    cancel->setObjectName(QStringLiteral("vocabularyAddCancel"));
    line->addWidget(cancel);
    cardColumn_->addWidget(addBox_);
  } else {
    auto* add = new QPushButton(QStringLiteral("+  Add new term"), card_);
    add->setObjectName(QStringLiteral("vocabularyAddRow"));
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton{color:%1;text-align:left;padding:10px 16px;border:none;}")
                           .arg(theme.colors.primary.name()));
    connect(add, &QPushButton::clicked, this, [this] { startAddingNew(); });
    cardColumn_->addWidget(add);
  }
  // An open add field takes the place of the notice.
  empty_->setVisible(terms_.isEmpty() && !adding_);
  banner_->setText(error_);
  banner_->setVisible(!error_.isEmpty());
  // The methods that change `adding_` or `editing_` end up in rebuild(), so this one call keeps
  // the event filter in step with them.
  watchOutsidePresses();
  logger().fine(QStringLiteral("Vocabulary shows %1 terms").arg(terms_.size()));
}

}  // namespace app
