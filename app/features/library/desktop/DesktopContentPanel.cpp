/*
 * Keeps one child view in the panel and swaps it when the library's modes ask for another. Each
 * LibraryProvider::changed runs rebuild(), which turns the modes into a View through modesOf() and
 * chooseView(), leaves the current widget alone when nothing relevant changed, and otherwise drops
 * it and has build() make the next. Some views come from hooks, with a plain labelled widget where
 * a hook is empty. No layout manages the children, so place() has to run after each change of
 * view, size, separator or overlay.
 */
#include "features/library/desktop/DesktopContentPanel.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopRecordingActions.h"
#include "features/library/desktop/DesktopSelectionActions.h"
#include "features/library/drop/DropZoneOverlay.h"
#include "features/upload/UploadProvider.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

// Shown where another feature has not given its view yet. With `back`, a
// back button in the top corner leads out of it.
QWidget* standIn(const QString& name, const QString& text, std::function<void()> back = {}) {
  auto* w = new QWidget;
  w->setObjectName(name);
  auto* layout = new QVBoxLayout(w);
  if (back) {
    auto* button = new IconButton(Glyph::chevronLeft, QStringLiteral("Back to library"), std::move(back));
    button->setObjectName(QStringLiteral("recordingBackButton"));
    layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
  }
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(ThemeController::current().text.titleMedium.font());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, ThemeController::current().colors.text);
  label->setPalette(p);
  layout->addWidget(label, 1);
  return w;
}

}  // namespace

// The order of the tests is the priority. Selection mode with two chosen files gives
// askAISelection even if settings or a recording are also set; with no chosen file it gives
// selectionActions.
DesktopContentPanel::View DesktopContentPanel::chooseView(const Modes& m) {
  if (m.isAskAIMode) return View::askAIFull;
  if (m.isSelectionMode && m.hasSelectedFiles) return View::askAISelection;
  if (m.isSelectionMode) return View::selectionActions;
  if (m.isShowingSettings) return View::settings;
  if (!m.hasSelectedFile) return View::recordingActions;
  return View::recording;
}

DesktopContentPanel::Modes DesktopContentPanel::modesOf(const LibraryProvider& library) {
  // Filled by position: the five values are all bool, so an order that differs from the fields of
  // Modes would still compile and pick wrong views.
  return {library.isAskAIMode(), library.isSelectionMode(), !library.selectedFileIds().isEmpty(),
          library.isShowingSettings(), library.selectedFileId().has_value()};
}

LibraryLayoutProviders::RecordingViewArgs DesktopContentPanel::recordingArgs(const LibraryProvider& library) {
  LibraryLayoutProviders::RecordingViewArgs args;
  args.fileId = library.selectedFileId().value_or(QString());
  // The id may belong to a recording that is not among the loaded files. args.file then stays
  // empty while args.fileId is still set, so the view can open by id alone.
  for (const File& f : library.files().data) {
    if (f.id == args.fileId) {
      args.file = f;
      break;
    }
  }
  args.initialTimestamp = library.initialTimestamp();
  return args;
}

DesktopContentPanel::DesktopContentPanel(const LibraryLayoutProviders& providers, QWidget* parent)
    : QWidget(parent), providers_(providers) {
  setObjectName(QStringLiteral("desktopContentPanel"));
  connect(&providers_.library, &LibraryProvider::changed, this, &DesktopContentPanel::rebuild);
  // update() has several overloads, and qOverload<>() picks the one without arguments. The panel's
  // own background and separator take their colours at paint time, so a repaint is enough for
  // them.
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
  shownView_ = chooseView(modesOf(providers_.library));
  shown_ = build(shownView_);
  place();
}

DesktopContentPanel::~DesktopContentPanel() = default;

void DesktopContentPanel::rebuild() {
  const View view = chooseView(modesOf(providers_.library));
  // shown_ is a QPointer and turns null if the view was destroyed elsewhere; a view is then built
  // even though the mode is the same. Views other than the recording are kept as they are,
  // together with their inner state.
  if (view == shownView_ && shown_) {
    if (view != View::recording) return;
    // Another recording, or the same one at another time stamp, is a new view.
    const auto key = std::make_pair(providers_.library.selectedFileId().value_or(QString()),
                                    providers_.library.initialTimestamp());
    if (shownRecording_ == key) return;
  }
  // Later, not now: the view may be the one whose own handler changed the
  // mode (an answer's citation opening its recording) and still runs.
  if (QWidget* gone = shown_.data()) {
    // Hidden at once, because the deletion waits for the event loop and the old view would stay on
    // show until then.
    gone->hide();
    gone->deleteLater();
  }
  // Done before shown_ changes hands: eventFilter() ignores the old view from then on, so its
  // Leave event could no longer take the hover state back.
  setHovering(false);
  shownView_ = view;
  shown_ = build(view);
  place();
}

QWidget* DesktopContentPanel::build(View view) {
  const LibraryLayoutProviders::Hooks& hooks = providers_.hooks;
  QWidget* w = nullptr;
  // The key belongs to the recording view alone; that case sets it again below.
  shownRecording_.reset();
  switch (view) {
    case View::askAIFull:
    case View::askAISelection: {
      const bool full = view == View::askAIFull;
      w = hooks.askAIPanel ? hooks.askAIPanel(full) : standIn(QStringLiteral("askAIPanel"), QStringLiteral("Ask AI"));
      break;
    }
    case View::selectionActions:
      w = new DesktopSelectionActions(providers_.library, providers_.teams);
      break;
    case View::settings:
      w = hooks.settingsPanel ? hooks.settingsPanel() : standIn(QStringLiteral("settingsPanel"), QStringLiteral("Settings"));
      break;
    case View::recordingActions: {
      DesktopRecordingActions::Providers p{providers_.screenRecording, providers_.audioRecording,
                                           providers_.dictation,       providers_.followRecorder,
                                           providers_.teams,           providers_.library,
                                           providers_.hotkeys};
      DesktopRecordingActions::Actions a;
      // The callbacks capture this pointer by value, so they depend neither on the locals of this
      // function nor on the panel, but the upload provider has to outlive them.
      UploadProvider* uploads = &providers_.uploads;
      a.uploadFile = [uploads](QString path, QString teamId, QString folderId, QString name) {
        return uploads->uploadFile(path, teamId, folderId, name);
      };
      a.importLink = [uploads](QString folderId, QString teamId, QString link) {
        return uploads->importUrl(folderId, teamId, link);
      };
      // May be empty; DesktopRecordingActions then puts its own file dialog in its place.
      a.pickFile = hooks.pickMediaFile;
      w = new DesktopRecordingActions(p, a);
      break;
    }
    case View::recording: {
      const auto args = recordingArgs(providers_.library);
      // Must be formed like the key in rebuild(), with an empty string for no id. If the two
      // differed, each library change would build the recording view anew.
      shownRecording_ = std::make_pair(args.fileId, args.initialTimestamp);
      LibraryProvider* library = &providers_.library;
      w = hooks.recordingView ? hooks.recordingView(args)
                              : standIn(QStringLiteral("recordingView"), args.file ? args.file->name : args.fileId,
                                        [library] {
                                          // Queued: the closing view owns the button being clicked.
                                          QMetaObject::invokeMethod(
                                              library, [library] { library->setSelectedFileId(std::nullopt); },
                                              Qt::QueuedConnection);
                                        });
      w->installEventFilter(this);  // the pointer over the recording
      break;
    }
  }
  // Qt hides a widget when its parent changes, so show() has to follow.
  w->setParent(this);
  w->show();
  return w;
}

// With a separator 1 wide and a panel 800 wide, the view starts at x = 1 and is 799 wide. The
// overlay covers the whole panel, separator included, and is raised each time because a newly
// added view would otherwise lie above it.
void DesktopContentPanel::place() {
  const int left = separator_ ? LibraryMetrics::LibraryLayout::separatorWidth : 0;
  if (shown_) shown_->setGeometry(rect().adjusted(left, 0, 0, 0));
  if (overlay_) {
    overlay_->setGeometry(rect());
    overlay_->raise();
  }
}

void DesktopContentPanel::setSeparatorShown(bool shown) {
  if (separator_ == shown) return;
  separator_ = shown;
  place();
  update();
}

// Kept as a guarded pointer and not reparented here. place() uses the panel's own coordinates, so
// the overlay has to be a child of the panel to land on it.
void DesktopContentPanel::setDropOverlay(DropZoneOverlay* overlay) {
  overlay_ = overlay;
  place();
}

void DesktopContentPanel::setHovering(bool hovering) {
  // Repeated values end here, so rebuild() can reset the state without checking it and listeners
  // hear real changes only.
  if (isHovering_ == hovering) return;
  isHovering_ = hovering;
  emit hoveringChanged(hovering);
}

bool DesktopContentPanel::eventFilter(QObject* watched, QEvent* event) {
  // A replaced recording view keeps this filter until it is deleted; comparing with shown_ shuts
  // out its late events. The events are observed, not consumed.
  if (watched == shown_ && shownView_ == View::recording) {
    if (event->type() == QEvent::Enter) setHovering(true);
    if (event->type() == QEvent::Leave) setHovering(false);
  }
  return QWidget::eventFilter(watched, event);
}

void DesktopContentPanel::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.fillRect(rect(), theme.colors.windowBackground);
  if (separator_) p.fillRect(QRect(0, 0, LibraryMetrics::LibraryLayout::separatorWidth, height()), theme.colors.modalHairline);
}

void DesktopContentPanel::resizeEvent(QResizeEvent*) { place(); }

}  // namespace app
