#pragma once

#include "features/detail/VerticalDragTracker.h"
#include "features/templates/DocumentGenerationInputSlot.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class EditableTitle;
class FileSystemService;
class IconButton;
class LibraryProvider;

// The header above the detail view's pages. Outside the desktop layout a
// title row, renamed in place, with Share; in every layout the free-prompt
// slot. Taps and vertical drags on the header's own ground go to the owner
// (a cancelled drag counts as a tap); the controls inside keep theirs.
class MediaMeta : public QWidget {
  Q_OBJECT

 public:
  struct Props {
    QString fileId;
    QString title;
    std::function<void(const QString& newName)> onTitleChanged;
    std::function<void(QWidget* context)> onShare;
    std::function<void(qreal dy)> onDragUpdate;
    std::function<void()> onDragEnd;
    std::function<void()> onTap;
    std::function<void(bool focused)> onPromptFocusChanged;
    bool desktopLayout = false;
    std::function<void(const QString& templateId, const QString& title)> onTemplateRunStarted;
    std::function<void(const QString& keyOrId, const QJsonObject& result)> onTemplateRunUpdated;
  };

  // The rename goes through `files`; in the desktop layout the listed file
  // is renamed in `library` too (may be null outside it). `promptInput`
  // makes the free-prompt box; one that makes none leaves the slot empty.
  MediaMeta(FileSystemService& files, LibraryProvider* library, DocumentGenerationInputSlot::Factory promptInput,
            QWidget* parent = nullptr);

  void setProps(Props props);
  const Props& props() const { return props_; }

  bool showsTitleRow() const;
  EditableTitle* titleField() const { return title_; }
  IconButton* shareButton() const { return share_; }
  QWidget* promptInput() const { return prompt_; }
  // What a lost gesture does: the end of a drag that never finished.
  void cancelDrag();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<std::optional<QString>> rename(QString text);
  void buildPrompt();

  FileSystemService& files_;
  QPointer<LibraryProvider> library_;
  DocumentGenerationInputSlot::Factory promptInput_;
  Props props_;
  QWidget* titleRow_;
  EditableTitle* title_;
  IconButton* share_;
  QWidget* prompt_ = nullptr;
  QString promptFileId_;
  VerticalDragTracker drag_;
};

}  // namespace app
