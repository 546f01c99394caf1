#pragma once

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// Hands a finished file to the user. The desktop has no share sheet: the
// Linux form asks where to keep a copy ("Save As…"), starting in the user's
// Documents folder. Gives the kept file's path, none when the dialog was
// cancelled (no failure); raises on failure (a std::exception whose text
// says why). Opening the copy is the user's choice, not part of keeping it.
// Tests put in one of their own.
class FileSharer {
 public:
  virtual ~FileSharer() = default;
  virtual QCoro::Task<std::optional<QString>> share(QString path, std::optional<QRect> anchor, QString subject) = 0;

  // The "Save As…" dialog over the active window.
  static FileSharer& system();
};

// The Linux form, with the dialog's answer injectable.
class SaveAsFileSharer : public FileSharer {
 public:
  // Asks for the target path; empty: cancelled.
  using AskPath = std::function<QString(const QString& suggested, const QString& subject)>;

  explicit SaveAsFileSharer(AskPath askPath = {});
  QCoro::Task<std::optional<QString>> share(QString path, std::optional<QRect> anchor, QString subject) override;

 private:
  AskPath askPath_;
};

}  // namespace app
