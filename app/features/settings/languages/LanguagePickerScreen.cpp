/*
 * Builds a page of language rows in two cards, marks the current one and saves a new choice. The
 * constructor lays out a loading page and a list page, then starts load(), which settles the
 * current code from the recorder settings or the cached preference. A click goes through choose()
 * to save(), which writes the recorder settings first and the preference only after success.
 * render() derives the visible page and the marks from the loading flag and the current code.
 * rows_ and entries_ run in parallel, one index naming the same language in both.
 */
#include "features/settings/languages/LanguagePickerScreen.h"

#include "features/settings/SettingsProvider.h"
#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/ScrollDetection.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "services/Preferences.h"
#include "utils/FailureText.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace app {
namespace {

// One language: its label, bold with a check mark when it is the current one.
class LanguageRow : public QAbstractButton {
 public:
  LanguageRow(const QString& label, bool desktop, QWidget* parent) : QAbstractButton(parent), desktop_(desktop) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Colours are read from the theme at paint time, so a theme change needs only a repaint.
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
  }
  void setMarked(bool marked) {
    if (marked_ == marked) return;
    marked_ = marked;
    update();
  }
  bool isMarked() const { return marked_; }
  QSize sizeHint() const override { return {240, desktop_ ? 36 : 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = SettingsStyles::listItemTitleFont(desktop_);
    font.setWeight(marked_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(theme.colors.text);
    const int pad = desktop_ ? 14 : 16;
    // The 20 pixels kept free on the right make room for the check mark: at width 240 with padding
    // 14, the text ends at 206 and the mark spans 210 to 226.
    p.drawText(QRect(pad, 0, width() - 2 * pad - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (marked_) {
      paintGlyph(p, Glyph::check, QRectF(width() - pad - 16, (height() - 16) / 2.0, 16, 16), 16,
                 SettingsStyles::accent(theme));
    }
  }

 private:
  bool desktop_;
  bool marked_ = false;
};

QString rowName(const LanguageOptions::Entry& entry) {
  return QStringLiteral("languageRow_") + entry.value.value_or(QStringLiteral("auto"));
}

}  // namespace

LanguagePickerScreen::LanguagePickerScreen(Kind kind, SettingsProvider& settings, bool wide,
                                           std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), settings_(settings), scroll_(new ScrollDetection(this)) {
  const bool dark = ThemeController::current().isDark();
  const bool desktop = wide;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!wide) {
    header_ = new GlassHeader(kind_.title, std::move(onBack), true, this);
    column->addWidget(header_);
    connect(scroll_, &ScrollDetection::scrolledChanged, header_, &GlassHeader::setScrolled);
  }
  auto* bodyHost = new QWidget(this);
  body_ = new QStackedLayout(bodyHost);
  column->addWidget(bodyHost, 1);

  auto* loadingPage = new QWidget(bodyHost);
  auto* loadingColumn = new QVBoxLayout(loadingPage);
  auto* ring = new ProgressRing(24, 2.5, loadingPage);
  ring->setObjectName(QStringLiteral("languagePickerLoading"));
  loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
  body_->addWidget(loadingPage);

  auto* scroll = new QScrollArea(bodyHost);
  scroll->setObjectName(QStringLiteral("languagePickerList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(desktop ? 24 : 20, 16, desktop ? 24 : 20, 24);
  list->setSpacing(8);
  const Theme& theme = ThemeController::current();
  auto* intro = makeSettingsText(kind_.intro, SettingsStyles::lineSize(desktop) + 1, QFont::Normal,
                                 SettingsStyles::dimmedText(theme), content);
  intro->setWordWrap(true);
  // The palette holds a fixed colour, so it has to be set again on each theme change. With intro
  // as context the connection ends with the label.
  connect(&ThemeController::instance(), &ThemeController::changed, intro, [intro] {
    QPalette p = intro->palette();
    p.setColor(QPalette::WindowText, SettingsStyles::dimmedText(ThemeController::current()));
    intro->setPalette(p);
  });
  list->addWidget(intro);
  const auto card = [&](const QList<LanguageOptions::Entry>& entries) {
    auto* box = new SettingsCard(desktop, content);
    box->column()->setContentsMargins(0, 2, 0, 2);
    box->column()->setSpacing(0);
    for (int i = 0; i < entries.size(); ++i) {
      if (i > 0) box->column()->addWidget(SettingsStyles::listDivider(dark, desktop, box, 16));
      auto* row = new LanguageRow(entries[i].label, desktop, box);
      row->setObjectName(rowName(entries[i]));
      // Copied into the lambda because the list from popular() is a temporary that is gone when a
      // click arrives.
      const LanguageOptions::Entry entry = entries[i];
      connect(row, &QAbstractButton::clicked, this, [this, entry] { choose(entry); });
      box->column()->addWidget(row);
      rows_ << row;
      entries_ << entries[i];
    }
    list->addWidget(box);
  };
  card(LanguageOptions::popular(kind_.withAuto));
  list->addSpacing(8);
  list->addWidget(makeSettingsSectionHeader(QStringLiteral("Other Languages"), desktop, content));
  card(LanguageOptions::others());
  list->addStretch();
  scroll->setWidget(content);
  body_->addWidget(scroll);
  scroll_->attach(scroll);

  // Started after the rows and pages exist, since load() ends in render(), which uses them. The
  // coroutine runs at once up to its first suspension, so the render() below shows the loading
  // page while the read is pending.
  auto loading = load();
  render();
}

QStringList LanguagePickerScreen::rowLabels() const {
  QStringList labels;
  for (const auto& entry : entries_) labels << entry.label;
  return labels;
}

std::optional<QString> LanguagePickerScreen::markedLabel() const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (static_cast<LanguageRow*>(rows_[i])->isMarked()) return entries_[i].label;
  }
  return std::nullopt;
}

QCoro::Task<> LanguagePickerScreen::load() {
  QPointer<LanguagePickerScreen> self(this);
  loading_ = true;
  auto reading = settings_.fetchRecorderSettings();
  const std::optional<QJsonObject> stored = co_await reading;
  // The screen may have been deleted during the await, and everything after this touches its
  // members.
  if (!self) co_return;
  Preferences& preferences = settings_.preferences();
  const QString key = QString::fromLatin1(kind_.settingKey);
  const std::optional<QString> fallback = kind_.withAuto ? std::nullopt : std::optional<QString>(QStringLiteral("en"));
  const QJsonValue other = stored ? stored->value(QStringLiteral("otherSettings")) : QJsonValue();
  // A settings object from the service outranks the cache and refreshes it. If it has no text
  // code, a picker with Auto falls to none and removes the preference, while the other falls to
  // "en" and stores that.
  if (other.isObject()) {
    const QJsonValue code = other.toObject().value(key);
    current_ = code.isString() ? std::optional<QString>(code.toString()) : fallback;
    if (current_) {
      preferences.setString(key, *current_);
    } else {
      preferences.remove(key);
    }
  } else {
    // With no settings object the last cached code is used, and the preference is left untouched.
    const std::optional<QString> cached = preferences.getString(key);
    current_ = cached ? cached : fallback;
  }
  loading_ = false;
  render();
}

void LanguagePickerScreen::choose(const LanguageOptions::Entry& entry) {
  // Two saves at once could finish in either order and leave the mark and the stored code apart.
  if (loading_ || saving_) return;
  if (entry.value == current_) return;
  auto saving = save(entry.value);
}

QCoro::Task<> LanguagePickerScreen::save(std::optional<QString> code) {
  QPointer<LanguagePickerScreen> self(this);
  // Kept apart from the screen: a save that ends after the screen closed still writes the preference.
  SettingsProvider& settings = settings_;
  const Kind kind = kind_;
  saving_ = true;
  render();
  std::optional<QString> failure;
  try {
    SettingsProvider::NamedValue value = code;
    // The picker with Auto passes its value as the first argument, the other as the second;
    // nullopt fills the place of the setting not being changed.
    auto updating = kind.withAuto ? settings.updateRecorderSettings(value, std::nullopt)
                                  : settings.updateRecorderSettings(std::nullopt, value);
    co_await updating;
  } catch (...) {
    failure = describeFailure(std::current_exception());
  }
  // An update that returns without throwing counts as saved only if the provider's status is
  // succeeded.
  const bool saved = !failure && settings.status() == SettingsStatus::succeeded;
  if (saved) {
    const QString key = QString::fromLatin1(kind.settingKey);
    if (code) {
      settings.preferences().setString(key, *code);
    } else {
      settings.preferences().remove(key);
    }
  }
  // From here on members are used, so a deleted screen stops after the preference has been
  // written.
  if (!self) co_return;
  saving_ = false;
  // On failure current_ keeps its old value and the mark stays on the old row.
  if (saved) current_ = code;
  render();
  ToastOptions error;
  error.isError = true;
  if (failure) {
    showToast(this, QStringLiteral("An error occurred: ") + *failure, error);
  } else if (saved) {
    showToast(this, kind.savedToast);
  } else {
    showToast(this, kind.failedToast, error);
  }
}

void LanguagePickerScreen::render() {
  // Page indexes follow the order of the addWidget calls: 0 is the ring, 1 the list.
  body_->setCurrentIndex(loading_ ? 0 : 1);
  for (int i = 0; i < rows_.size(); ++i) {
    auto* row = static_cast<LanguageRow*>(rows_[i]);
    // Rows stay enabled (taps are turned away in choose()): disabling the
    // focused row would pass the focus on and scroll the list after it.
    row->setMarked(!loading_ && entries_[i].value == current_);
  }
}

}  // namespace app
