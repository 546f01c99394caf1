#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QLabel;

namespace app {

class PermissionsService;

// The "Permission Required" modal shown when a recording cannot start for a
// missing microphone or screen-recording permission. It lists what was
// missing and says what is missing on this machine (the runner's details),
// re-reads the permissions every 2 s and whenever the app comes back to the
// foreground, and closes itself (true) once all of it is granted.
class PermissionDeniedDialog {
 public:
  // True: every missing permission became granted; false: cancelled or
  // closed. `details`: the permission answer's "details" map.
  static QCoro::Task<bool> show(QWidget* context, bool microphoneMissing, bool screenCaptureMissing,
                                PermissionsService& permissions, QVariantMap details = {});
  // The line under the title: the runner's sentence for each missing
  // permission, else a general one.
  static QString description(bool microphoneMissing, bool screenCaptureMissing, const QVariantMap& details = {});
};

// The dialog's body and buttons. It owns its 2 s poll and its foreground
// listener; both end with it.
class PermissionDeniedContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPollInterval{2};

  PermissionDeniedContent(bool microphoneMissing, bool screenCaptureMissing, PermissionsService& permissions,
                          QVariantMap details = {}, QWidget* parent = nullptr);
  ~PermissionDeniedContent() override;

  // One re-check; closes the dialog with true once satisfied, at most once.
  QCoro::Task<> checkPermissions();
  // Opens the settings of the first permission still missing; when they
  // cannot open, the dialog says what the user can do instead.
  QCoro::Task<> openSettings();
  void cancel();

  bool isPolling() const { return isPolling_; }
  bool microphoneGranted() const { return microphoneGranted_; }
  bool screenCaptureGranted() const { return screenCaptureGranted_; }
  // "Granted" or "Required", as the row shows it.
  static QString statusText(bool granted) { return granted ? QStringLiteral("Granted") : QStringLiteral("Required"); }

 private:
  QWidget* permissionRow(const QString& objectName, const QString& label);
  void refreshRows();
  void close(bool value);
  // False once closing began here or the modal's own close dot closed it.
  bool isShown() const;

  const bool microphoneMissing_;
  const bool screenCaptureMissing_;
  PermissionsService& permissions_;
  ClockTimer pollTimer_;
  bool isPolling_ = false;
  bool microphoneGranted_ = false;
  bool screenCaptureGranted_ = false;
  bool closing_ = false;
  QLabel* description_ = nullptr;
  QLabel* settingsMessage_ = nullptr;
  QLabel* microphoneStatus_ = nullptr;
  QLabel* screenStatus_ = nullptr;
  QWidget* waiting_ = nullptr;
};

}  // namespace app
