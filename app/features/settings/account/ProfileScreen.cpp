/*
 * Shows the user held by the SettingsProvider and starts the actions on that account: picture,
 * name, invite and sign-out. Changes are not written to the labels directly; they go to the
 * provider, whose changed signal brings refresh(), which reads the user again. The slow work runs
 * in coroutines that are started from clicks and not awaited, so the page may be destroyed while
 * one is suspended. Where the page is needed after a suspension, a QPointer taken beforehand is
 * tested first. Dialogs hold the same kind of pointer in their button callbacks.
 */
#include "features/settings/account/ProfileScreen.h"

#include "widgets/TermsConsentText.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsStatus.h"
#include "features/settings/account/AccountFlows.h"
#include "features/settings/account/AvatarEncoder.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "services/UrlLauncher.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"
#include "widgets/UnopenedAddressNotice.h"
#include "widgets/UserAvatar.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ProfileScreen"));
  return instance;
}

const QString kViewPhoto = QStringLiteral("View Photo");
const QString kTakePhoto = QStringLiteral("Take Photo");
const QString kChoose = QStringLiteral("Choose from Gallery");
const QString kRemove = QStringLiteral("Remove Photo");

// The photo view's pan and zoom: drag to pan, the wheel to zoom.
class ZoomView : public QGraphicsView {
 public:
  using QGraphicsView::QGraphicsView;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const qreal factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
    // The view is scaled equally on both axes, so m11 alone is the current zoom. A step that would
    // leave the range 1 to 5 is dropped, not clamped: from 1.0, eleven steps up reach about 4.65,
    // and the twelfth would give about 5.35 and is ignored. The base handler is not called, so the
    // wheel does not scroll as well.
    const qreal next = transform().m11() * factor;
    if (next >= 1.0 && next <= 5.0) scale(factor, factor);
  }
};

// Clicks on a plain widget.
class ClickFilter : public QObject {
 public:
  ClickFilter(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

 protected:
  // Acts on the release of the left button and swallows that event, so the watched widget does not
  // handle it. Other events go on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      action_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> action_;
};

}  // namespace

QString ProfileScreen::shownName(const SettingsProvider& settings) {
  if (settings.user() && !settings.user()->name.isEmpty()) return settings.user()->name;
  return QStringLiteral("Unknown Name");
}

QString ProfileScreen::shownEmail(const SettingsProvider& settings) {
  if (settings.user() && !settings.user()->email.isEmpty()) return settings.user()->email;
  return QStringLiteral("Unknown Email");
}

// The order here is the order in the menu. With a picture but no camera it gives View Photo,
// Choose from Gallery, Remove Photo; with neither, just Choose from Gallery. The same strings
// identify the choice in runAvatarOption().
QStringList ProfileScreen::avatarOptions(bool hasPicture, bool hasCamera) {
  QStringList options;
  if (hasPicture) options << kViewPhoto;
  if (hasCamera) options << kTakePhoto;
  options << kChoose;
  if (hasPicture) options << kRemove;
  return options;
}

// "  Ann " gives "Ann", and a text of spaces alone gives none. Spaces inside the name are kept.
std::optional<QString> ProfileScreen::nameToSave(const QString& typed) {
  const QString name = typed.trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QString ProfileScreen::inviteLink() {
  QUrl link = TermsConsentText::websiteUrl();
  link.setPath(QStringLiteral("/mobile"));
  link.setQuery(QStringLiteral("utm_source=mobileshare"));
  return link.toString();
}

QUrl ProfileScreen::inviteUrl() {
  const QString text = QStringLiteral("Hey you have to try this\n\n") + inviteLink();
  // The whole text is percent-encoded because it contains a link with its own query: "?" becomes
  // %3F, "=" becomes %3D and the two line breaks become %0A%0A. Left raw, such characters could be
  // read as part of the outer address instead of the message body. StrictMode takes the encoded
  // text as it is, without trying to repair it.
  return QUrl(QStringLiteral("sms:&body=") + QString::fromLatin1(QUrl::toPercentEncoding(text)),
              QUrl::StrictMode);
}

ProfileScreen::ProfileScreen(SettingsProvider& settings, AccountSession session, bool wide,
                             std::function<void()> onBack, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      session_(std::move(session)),
      picker_(session_.picker),
      wide_(wide) {
  setObjectName(QStringLiteral("profileScreen"));
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  QScrollArea* scroll =
      makeSettingsSubScreen(this, wide, QStringLiteral("Profile"), QStringLiteral("profileBack"), std::move(onBack));
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(wide ? 16 : 20, 20, wide ? 16 : 20, 24);
  column->setSpacing(SettingsStyles::sectionGap(wide));

  auto* card = new SettingsCard(wide, content);
  card->setObjectName(QStringLiteral("profileCard"));
  card->column()->setContentsMargins(16, 20, 16, 20);
  card->column()->setSpacing(8);
  // The avatar and both labels start empty; refresh() at the end of the constructor fills them
  // from the holder.
  avatar_ = new UserAvatar(QString(), QString(), 40, card);
  avatar_->setObjectName(QStringLiteral("profileAvatar"));
  avatar_->setBackgroundColor(theme.colors.primary);
  avatar_->setForegroundColor(Qt::white);
  avatar_->setCursor(Qt::PointingHandCursor);
  // The filter is a child of the avatar it watches, so it lives exactly as long as the clicks it
  // serves.
  avatar_->installEventFilter(new ClickFilter([this] { openAvatarOptions(); }, avatar_));
  card->column()->addWidget(avatar_, 0, Qt::AlignHCenter);
  auto* nameRow = new QPushButton(card);
  nameRow->setObjectName(QStringLiteral("profileNameButton"));
  nameRow->setFlat(true);
  nameRow->setCursor(Qt::PointingHandCursor);
  auto* nameLine = new QHBoxLayout(nameRow);
  nameLine->setContentsMargins(0, 0, 0, 0);
  name_ = makeSettingsText(QString(), SettingsStyles::titleSize(wide) + 5, QFont::Bold, SettingsStyles::primaryText(dark), nameRow);
  name_->setObjectName(QStringLiteral("profileName"));
  nameLine->addStretch();
  nameLine->addWidget(name_);
  auto* pen = new QLabel(nameRow);
  pen->setPixmap(glyphPixmap(Glyph::edit, 14, SettingsStyles::secondaryText(dark), devicePixelRatioF()));
  nameLine->addWidget(pen);
  nameLine->addStretch();
  // A QPushButton takes its size hint from its own text and icon, which are unset here, and not
  // from the layout inside it. The minimum keeps room for the name and the pen.
  nameRow->setMinimumHeight(32);
  connect(nameRow, &QPushButton::clicked, this, [this] { openNameEditor(); });
  card->column()->addWidget(nameRow);
  email_ = makeSettingsText(QString(), SettingsStyles::lineSize(wide) + 2, QFont::Normal,
                            SettingsStyles::dimmedText(theme), card);
  email_->setObjectName(QStringLiteral("profileEmail"));
  email_->setAlignment(Qt::AlignCenter);
  card->column()->addWidget(email_);
  column->addWidget(card);

  auto* actions = new SettingsCard(wide, content);
  actions->setObjectName(QStringLiteral("profileActions"));
  actions->column()->setContentsMargins(0, 4, 0, 4);
  actions->column()->setSpacing(0);
  OptionItem::Spec inviteSpec{.title = QStringLiteral("Invite a Friend"), .action = [this] { invite(); },
                              .icon = Glyph::share, .dark = dark, .desktop = wide};
  auto* inviteRow = new OptionItem(std::move(inviteSpec), actions);
  inviteRow->setObjectName(QStringLiteral("inviteRow"));
  actions->column()->addWidget(inviteRow);
  actions->column()->addWidget(SettingsStyles::listDivider(dark, wide, actions));
  OptionItem::Spec signOutSpec{.title = QStringLiteral("Sign Out"), .action = [this] { confirmSignOut(); },
                               .textColor = theme.colors.error, .icon = Glyph::logout, .dark = dark,
                               .desktop = wide};
  auto* signOutRow = new OptionItem(std::move(signOutSpec), actions);
  signOutRow->setObjectName(QStringLiteral("signOutRow"));
  actions->column()->addWidget(signOutRow);
  column->addWidget(actions);
  column->addStretch();
  scroll->setWidget(content);

  // With the page as receiver, Qt drops the connection when the page is destroyed, so a later
  // notification does not reach it.
  connect(&settings, &SettingsProvider::changed, this, &ProfileScreen::refresh);
  // The texts follow a change of theme while the page is open.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    const Theme& now = ThemeController::current();
    QPalette p = name_->palette();
    p.setColor(QPalette::WindowText, SettingsStyles::primaryText(now.isDark()));
    name_->setPalette(p);
    p = email_->palette();
    p.setColor(QPalette::WindowText, SettingsStyles::dimmedText(now));
    email_->setPalette(p);
  });
  refresh();
}

// Takes an open name editor down with the page; its Save would otherwise have no page to act on.
ProfileScreen::~ProfileScreen() { closeEditor(); }

QString ProfileScreen::nameText() const { return name_->text(); }

QString ProfileScreen::emailText() const { return email_->text(); }

// Runs once from the constructor and again on each notification of the holder. Without a user the
// fallback texts are shown and the picture is empty; the avatar receives the same shown name as
// the label.
void ProfileScreen::refresh() {
  name_->setText(shownName(settings_));
  email_->setText(shownEmail(settings_));
  const QString picture = settings_.user() ? settings_.user()->picture : QString();
  avatar_->setName(shownName(settings_));
  avatar_->setPicture(picture);
}

void ProfileScreen::openAvatarOptions() {
  const bool hasPicture = settings_.user() && !settings_.user()->picture.isEmpty();
  ContextMenu menu(this);
  // A missing picker counts as having no camera, so Take Photo is left out. The gallery entry is
  // still offered, and pickAvatar() then logs and stops.
  for (const QString& option : avatarOptions(hasPicture, picker_ && picker_->hasCamera())) {
    QAction* action = option == kRemove ? menu.addDestructiveAction(option) : menu.addAction(option);
    // The choice is recognised by this data and not by the visible label, so an entry without it
    // does nothing. Cancel below relies on that: it carries no data and matches no branch in
    // runAvatarOption().
    action->setData(option);
  }
  menu.addSeparator();
  menu.addAction(QStringLiteral("Cancel"));
  QAction* chosen = menu.exec(avatar_->mapToGlobal(QPoint(avatar_->width() / 2, avatar_->height())));
  // The result is null when the menu was dismissed without a choice.
  if (chosen) runAvatarOption(chosen->data().toString());
}

void ProfileScreen::runAvatarOption(const QString& option) {
  if (option == kViewPhoto) {
    openPhotoView();
  } else if (option == kTakePhoto) {
    // A QCoro task starts running at the call, and letting the local go out of scope does not
    // cancel it. The menu handler returns at the first suspension while the work goes on.
    auto picking = pickAvatar(ImagePicker::Source::camera);
  } else if (option == kChoose) {
    auto picking = pickAvatar(ImagePicker::Source::gallery);
  } else if (option == kRemove) {
    auto removing = removeAvatar();
  }
}

QCoro::Task<> ProfileScreen::pickAvatar(ImagePicker::Source source) {
  // Both are taken before the first suspension. Afterwards the page may be gone, so its members
  // must not be read until self has been tested; the locals live on in the coroutine.
  QPointer<ProfileScreen> self(this);
  SettingsProvider& settings = settings_;
  QString encoded;
  if (!picker_) {
    logger().warning(QStringLiteral("Error updating avatar: no image picker"));
    co_return;
  }
  // Covers picking and encoding: an unreadable source or a failing encoder is logged and ends the
  // attempt before anything is sent. The upload below is outside this block.
  try {
    auto picking = picker_->pick(source, this);
    const std::optional<QByteArray> picked = co_await picking;
    if (!picked) co_return;  // cancelled: nothing is sent
    // The holder takes the picture as text, so the encoded bytes go as Base64, together with the
    // media type named in the call below.
    encoded = QString::fromLatin1(AvatarEncoder::encode(*picked).toBase64());
  } catch (...) {
    logger().warning(QStringLiteral("Error updating avatar: ") + describeFailure(std::current_exception()));
    co_return;
  }
  // If the page was closed during picking, the picture is dropped and not uploaded.
  if (!self) co_return;
  // A refused upload leaves the holder's status at failed; nothing shows here.
  auto updateAvatarCall = settings.updateAvatar(encoded, QStringLiteral("image/jpeg"));
  co_await updateAvatarCall;
}

QCoro::Task<> ProfileScreen::removeAvatar() {
  try {
    // Removal is an ordinary avatar update with picture and media type both empty. Nothing of the
    // page is used after the wait, in the handler either, so no QPointer is kept here.
    auto updateAvatarCall = settings_.updateAvatar(QString(), QString());
    co_await updateAvatarCall;
  } catch (...) {
    logger().warning(QStringLiteral("Error removing avatar: ") + describeFailure(std::current_exception()));
  }
}

bool ProfileScreen::submitName(const QString& typed) {
  const std::optional<QString> name = nameToSave(typed);
  if (!name) return false;
  // The name is already a copy of its own, so closing the editor cannot affect it. A blank name
  // returned above, before this line, which is what leaves the editor open for another try.
  closeEditor();
  auto updating = updateName(*name);
  // True means that the request was started, not that it succeeded; the outcome comes later as a
  // toast from updateName().
  return true;
}

// The name is taken by value so that the coroutine owns it across the wait. A reference could
// point at a string that submitName() has already let go.
QCoro::Task<> ProfileScreen::updateName(QString name) {
  QPointer<ProfileScreen> self(this);
  SettingsProvider& settings = settings_;
  auto updateUserProfileCall = settings.updateUserProfile(name);
  co_await updateUserProfileCall;
  if (!self) co_return;  // closed meanwhile: no toast, the status is left as it is
  // The call returns no result that is used here; success or failure is read from the holder's
  // status.
  if (settings.status() == SettingsStatus::succeeded) {
    showToast(this, QStringLiteral("Name updated successfully"), {.icon = Glyph::checkCircle});
  } else {
    showToast(this, QStringLiteral("Failed to update name"), {.isError = true});
  }
  // Puts the status back once the user has been told, so that this result does not linger in the
  // holder. It comes after the check above, which needs the old value.
  settings.makeUpdateStatusIdle();
}

void ProfileScreen::openNameEditor() {
  // An editor that is still open is closed first, so editorField_ refers to the newest one.
  closeEditor();
  auto* field = new QLineEdit(nameText());
  field->setObjectName(QStringLiteral("nameEditorField"));
  field->setPlaceholderText(QStringLiteral("Enter your name"));
  field->setMinimumWidth(260);
  editorField_ = field;
  QPointer<ProfileScreen> self(this);
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("nameEditorCancel"));
  auto* save = new DesktopModalActionButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("nameEditorSave"));
  // Shared by the Save button and the Return key, so both go through the same blank-name check.
  // The page is tested because the callback belongs to the dialog, not to the page.
  const auto submit = [self, field] {
    if (self) self->submitName(field->text());
  };
  save->setOnPressed(submit);
  connect(field, &QLineEdit::returnPressed, field, submit);
  auto showing = DesktopModal::show(this, QStringLiteral("Edit Name"), field, {cancel, save});
  // A zero timer waits for the next turn of the event loop, when the dialog has been put up and
  // the field can take the focus. With the field as context, the call is dropped if the field is
  // destroyed before that.
  QTimer::singleShot(0, field, [field] {
    field->setFocus();
    field->selectAll();
  });
}

QLineEdit* ProfileScreen::nameEditorField() const { return editorField_; }

void ProfileScreen::closeEditor() {
  // The pointer clears itself when the field is destroyed, so after Cancel nothing is popped here.
  // Clearing it by hand as well keeps a second call from popping the same dialog while its
  // deletion is still pending.
  if (editorField_) DialogRoute::pop(editorField_);
  editorField_.clear();
}

void ProfileScreen::openPhotoView() {
  const QString picture = settings_.user() ? settings_.user()->picture : QString();
  // The picture can disappear from the holder between opening the menu and choosing View Photo; no
  // empty page is pushed then.
  if (picture.isEmpty()) return;
  QWidget* host = window();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("photoView"));
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::black);
  page->setPalette(palette);
  page->resize(host->size());
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* back = new QPushButton(QStringLiteral("‹ Back"), page);
  back->setObjectName(QStringLiteral("photoViewBack"));
  back->setFlat(true);
  back->setStyleSheet(QStringLiteral("QPushButton{color:white;padding:10px 16px;text-align:left;border:none;}"));
  connect(back, &QPushButton::clicked, back, [back] { DialogRoute::pop(back); });
  column->addWidget(back, 0, Qt::AlignLeft);
  auto* scene = new QGraphicsScene(page);
  // Half the window's width less a margin of 40, but at least 40: a window 1000 wide gives 460,
  // while one 150 wide would give 35 and gets 40.
  const qreal radius = std::max(40.0, host->width() / 2.0 - 40);
  auto* photo = new UserAvatar(picture, QString(), radius);
  // A widget has to be without a parent to be embedded in a scene. The scene owns it from here on,
  // and the page owns the scene.
  scene->addWidget(photo);
  auto* view = new ZoomView(scene, page);
  view->setObjectName(QStringLiteral("photoViewZoom"));
  view->setDragMode(QGraphicsView::ScrollHandDrag);
  view->setBackgroundBrush(Qt::black);
  view->setFrameShape(QFrame::NoFrame);
  // Hiding the bars does not stop the hand drag, which still moves their values.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(view, 1);
  DialogRoute::push(this, page, {QColor(Qt::black), false});
}

void ProfileScreen::invite() {
  // A missing launcher and a refused address take the same path, the notice below. It shows the
  // plain link and not the sms address, which would be of no use elsewhere.
  if (session_.urls && session_.urls->openUrl(inviteUrl())) return;
  // No messaging application is the usual case on a desktop: the link goes by hand.
  logger().info(QStringLiteral("No application opens text messages"));
  auto notice = UnopenedAddressNotice::show(this, QStringLiteral("a text message"), inviteLink());  // not awaited
}

void ProfileScreen::confirmSignOut() {
  auto* text = new QLabel(QStringLiteral("Are you sure you want to sign out?"));
  text->setObjectName(QStringLiteral("signOutText"));
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("signOutCancel"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Sign Out"));
  confirm->setObjectName(QStringLiteral("signOutConfirm"));
  confirm->setDestructive(true);
  QPointer<ProfileScreen> self(this);
  // The question is closed before the sign-out starts. The page is tested because it may have been
  // destroyed while the question was open.
  confirm->setOnPressed([confirm, self] {
    DialogRoute::pop(confirm, true);
    if (self) auto run = self->signOut();
  });
  auto asking = DesktopModal::show(this, QStringLiteral("Sign Out"), text, {cancel, confirm});
}

QCoro::Task<> ProfileScreen::signOut() {
  // Nothing of the page is touched after the wait, so it may be destroyed while the sign-out runs.
  auto signOutCall = AccountFlows::signOut(session_);
  co_await signOutCall;
}

}  // namespace app
