#pragma once

#include "features/settings/account/AccountSession.h"
#include "features/settings/account/ImagePicker.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace app {

class DialogRoute;
class SettingsProvider;
class UserAvatar;

// The signed-in user's own page: picture, name and address; the picture and
// the name change through the settings holder; the invite and the sign-out.
// It shows the holder's user record and redraws when it notifies.
class ProfileScreen : public QWidget {
  Q_OBJECT

 public:
  ProfileScreen(SettingsProvider& settings, AccountSession session, bool wide, std::function<void()> onBack,
                QWidget* parent = nullptr);
  ~ProfileScreen() override;

  // What the page shows and offers, decided without a screen.
  static QString shownName(const SettingsProvider& settings);
  static QString shownEmail(const SettingsProvider& settings);
  static QStringList avatarOptions(bool hasPicture, bool hasCamera);
  // The trimmed name, or none for a blank one (the editor then stays open).
  static std::optional<QString> nameToSave(const QString& typed);
  // The page a friend is invited to, and the text message that carries it.
  static QString inviteLink();
  static QUrl inviteUrl();

  QString nameText() const;
  QString emailText() const;
  UserAvatar* avatar() const { return avatar_; }

  // A picture from the picker, encoded and handed to the holder.
  QCoro::Task<> pickAvatar(ImagePicker::Source source);
  QCoro::Task<> removeAvatar();
  // The editor's Save: false (and nothing sent) for a blank name.
  bool submitName(const QString& typed);
  QCoro::Task<> updateName(QString name);
  void openNameEditor();
  QLineEdit* nameEditorField() const;
  void openAvatarOptions();
  void openPhotoView();
  void invite();
  void confirmSignOut();
  QCoro::Task<> signOut();

 private:
  void refresh();
  void runAvatarOption(const QString& option);
  void closeEditor();

  SettingsProvider& settings_;
  AccountSession session_;
  ImagePicker* picker_;  // none: see AccountSession
  bool wide_;
  UserAvatar* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* email_ = nullptr;
  QPointer<DialogRoute> editor_;
  QPointer<QLineEdit> editorField_;
};

}  // namespace app
