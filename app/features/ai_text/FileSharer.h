#pragma once

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class UrlLauncher;

// Hands a finished file to the user. The desktop has no share sheet: the
// Linux form asks where to keep a copy ("Save As…") and opens that copy in
// its default application. Raises on failure (a std::exception whose text
// says why); a cancelled dialog is no failure. Tests put in one of their own.
class FileSharer {
 public:
  virtual ~FileSharer() = default;
  virtual QCoro::Task<> share(QString path, std::optional<QRect> anchor, QString subject) = 0;

  // The "Save As…" dialog over the active window, then the launcher.
  static FileSharer& system();
};

// The Linux form, with the dialog's answer injectable.
class SaveAsFileSharer : public FileSharer {
 public:
  // Asks for the target path; empty: cancelled.
  using AskPath = std::function<QString(const QString& suggested, const QString& subject)>;

  explicit SaveAsFileSharer(UrlLauncher& launcher, AskPath askPath = {});
  QCoro::Task<> share(QString path, std::optional<QRect> anchor, QString subject) override;

 private:
  UrlLauncher& launcher_;
  AskPath askPath_;
};

}  // namespace app
