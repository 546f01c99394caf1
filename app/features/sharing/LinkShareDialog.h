#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

class UrlLauncher;

// The Linux stand-in for a system share sheet: a small dialog with the link,
// "Copy" and "E-mail" (a mailto: link with the subject and the link as its
// body). Resolves when it closes. UI thread.
class LinkShareDialog {
 public:
  static QCoro::Task<> show(QWidget* context, QString link, QString subject, UrlLauncher& launcher);
  static QUrl mailtoUrl(const QString& link, const QString& subject);
};

}  // namespace app
