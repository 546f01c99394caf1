/*
 * Builds two static sheets of sample widgets, so the parts of a recording's detail view can be
 * looked at side by side without a server. Made-up files, finished outputs and running templates
 * go into providers first, and the widgets then read their state from those providers or from
 * props with empty callbacks. Providers and controllers are created with the sheet as owner,
 * because the widgets keep using them after the builder returns. The sheet itself comes back
 * without a parent and belongs to the caller. Theme colours are read while building, so the
 * brightness has to be set beforehand.
 */
#include "DetailKitSheet.h"

#include "features/detail/ChipBar.h"
#include "features/detail/ContentSkeleton.h"
#include "features/detail/EditableTitle.h"
#include "widgets/detail_kit/FloatingActionPill.h"
#include "features/detail/MacOsFloatingControls.h"
#include "features/detail/MacOsVideoToolbar.h"
#include "widgets/detail_kit/TextController.h"
#include "widgets/detail_kit/ProcessingStatus.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "services/ApiClient.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

using namespace app;

namespace gallery {
namespace {

// Makes a file that differs only in what drives the processing status. An absent optional is
// passed on as absent, which keeps "not known" apart from "known but empty".
File sample(std::optional<QList<AVMediaType>> streams, std::optional<QString> completedAt, bool speakers) {
  File f;
  f.id = "gallery";
  f.name = "Weekly product sync";
  f.streams = std::move(streams);
  // The text data stays unset unless there is something to put in it. A completion time without
  // speakers therefore gives text data with an empty speaker map, a different case from no text
  // data at all.
  if (completedAt || speakers) {
    TranscriptDataProps text;
    text.transcriptCompletedAt = completedAt;
    if (speakers) text.speakers = QMap<QString, Speaker>{{"S1", Speaker{"Ann", "", "", ""}}};
    f.textData = text;
  }
  return f;
}

// One provider per status panel, kept by the sheet.
ProcessingStatus* statusPanel(QWidget* owner, const std::optional<File>& file) {
  auto* provider = new SelectedVideoProvider(new app::ApiClient(owner), owner);  // the client is never called
  // Without a file the provider is left as constructed, which gives the panel for "nothing loaded
  // yet".
  if (file) provider->setFile(*file);
  // The panel gets a function rather than a value, so it can ask again later. The lambda holds a
  // bare pointer, so the provider must live as long as the panel may call it.
  auto* panel = new ProcessingStatus([provider] { return provider->processingStatus(); });
  panel->setFixedWidth(520);
  return panel;
}

}  // namespace

QWidget* makeDetailKitSheet(const Caption& caption) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("detailKitSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);

  auto* provider = new SelectedVideoProvider(new app::ApiClient(sheet), sheet);  // the client is never called
  // Two finished results and two running templates feed both chip bars. The second running
  // template has an empty title, to show a chip that has no name of its own to display.
  PostProcess outputs;
  outputs.userPromptResponses.append("template_n_1", QJsonObject{{"promptTitle", "Meeting Summary Notes"}});
  outputs.userPromptResponses.append("template_a_2", QJsonObject{{"promptTitle", "Action Items"}});
  provider->setSharedContentData(sample(std::nullopt, std::nullopt, false), outputs, Transcript::empty());
  provider->startTemplateProcessing("t_grow", "Follow-up Email");
  provider->startTemplateProcessing("t_run", QString());

  // Both bars share the provider, but each has its own scroll controller, so scrolling one does
  // not move the other.
  const auto bar = [&](int index, std::optional<QString> key, qreal growth) {
    auto* scroll = new ScrollController(sheet);
    auto* b = new ChipBar(*provider, *scroll);
    ChipBar::Props props;
    props.selectedIndex = index;
    props.selectedResultKey = key;
    props.hideAskAi = true;
    props.onCopyTranscript = [] {};
    props.onTranslate = [] {};
    props.onDeleteResult = [](const QString&) {};
    props.onCopyResult = [](const QString&) {};
    props.onDownloadResult = [](const QString&) {};
    // Growth is captured by value because the function outlives this call. Only t_grow gets a
    // number: 0.15 stands for 60 ms of the 400 ms in the caption, 0.8 for 320 ms. Other keys get
    // no value, meaning no growth is under way.
    props.growth = [growth](const QString& k) -> std::optional<qreal> {
      if (k == QLatin1String("t_grow")) return growth;
      return std::nullopt;
    };
    b->setProps(props);
    b->setFixedWidth(720);
    return b;
  };
  column->addWidget(caption(QStringLiteral("ChipBar: Transcript selected, a chip growing in (15 % of its 400 ms)")));
  column->addWidget(bar(0, std::nullopt, 0.15));
  column->addWidget(caption(QStringLiteral("ChipBar: a result selected on page 3, the grow overshooting (80 %), and its menu")));
  ChipBar* selected = bar(3, QStringLiteral("template_a_2"), 0.8);
  column->addWidget(selected);
  // The menu is never opened, since a popup would be a window of its own. It is polished and sized
  // by hand, as showing it would have done, then drawn into a pixmap. The label keeps that
  // picture, so the menu can be deleted at once.
  if (QMenu* menu = selected->buildContextMenu(QStringLiteral("template_a_2"))) {
    menu->ensurePolished();
    menu->adjustSize();
    auto* shot = new QLabel;
    shot->setPixmap(menu->grab());
    column->addWidget(shot);
    delete menu;
  }
  column->addWidget(caption(QStringLiteral("ProcessingStatus")));
  const QString done = QStringLiteral("2024-03-04T10:33:02Z");
  // The panels run from least to most known: no file, a bare file, a finished transcript without
  // speakers, one with a speaker, and last a file that has a video stream but no transcript.
  column->addWidget(statusPanel(sheet, std::nullopt));
  column->addWidget(statusPanel(sheet, sample(std::nullopt, std::nullopt, false)));
  column->addWidget(statusPanel(sheet, sample(std::nullopt, done, false)));
  column->addWidget(statusPanel(sheet, sample(std::nullopt, done, true)));
  column->addWidget(statusPanel(sheet, sample(QList{AVMediaType::video}, std::nullopt, false)));
  column->addStretch(1);
  return sheet;
}

QWidget* makeDetailChromeSheet(const Caption& caption) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("detailChromeSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  const auto toolbar = [](bool editing, bool chatOpen) {
    auto* bar = new MacOsVideoToolbar;
    MacOsVideoToolbar::Props props;
    props.title = QStringLiteral("Weekly product sync with the platform and upload teams");
    props.chatOpen = chatOpen;
    props.onClose = [] {};
    props.onShare = [] {};
    props.onToggleChat = [] {};
    // Answers with the text it was given, as a save that changes nothing would. The text is taken
    // by value so that it lives in the coroutine's own frame.
    props.onTitleChanged = [](QString text) -> QCoro::Task<std::optional<QString>> { co_return text; };
    bar->setProps(props);
    bar->setFixedWidth(760);
    // Editing can only begin once the event loop runs. The bar is the timer's context object, so
    // the call is dropped if the bar goes first. The 200 ms must stay below the 300 ms that main()
    // waits before it takes the screenshot.
    if (editing) {
      // After the open search pill has taken its focus (150 ms).
      QTimer::singleShot(200, bar, [bar] {
        bar->titleField()->startEditing();
        bar->titleField()->field()->setText(QStringLiteral("Weekly product sync (edited)"));
      });
    }
    return bar;
  };
  column->addWidget(caption(QStringLiteral("MacOsVideoToolbar: idle, chat closed")));
  column->addWidget(toolbar(false, false));
  column->addWidget(caption(QStringLiteral("MacOsVideoToolbar: editing the title, chat open")));
  column->addWidget(toolbar(true, true));

  column->addWidget(caption(QStringLiteral("MacOsFloatingControls over the full-screen video (chat open)")));
  auto* video = new QWidget;
  video->setFixedSize(760, 140);
  // A plain QWidget paints its palette's Window colour only with this flag on; without it the dark
  // backdrop would not appear.
  video->setAutoFillBackground(true);
  QPalette black = video->palette();
  black.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
  video->setPalette(black);
  auto* controls = new MacOsFloatingControls(video);
  // No layout manages the controls, so they are fitted by hand. This relies on setFixedSize()
  // above having already resized the video to 760 by 140.
  controls->setGeometry(video->rect());
  controls->setProps({.onClose = [] {}, .onToggleChat = [] {}, .onShare = [] {}, .chatOpen = true});
  column->addWidget(video);

  column->addWidget(caption(QStringLiteral("FloatingActionPill: actions (one loading), search closed, search open, combined")));
  auto* pills = new QWidget;
  auto* row = new QHBoxLayout(pills);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  const bool dark = ThemeController::current().isDark();
  // The closed search pill and the combined one share a controller. The open pill has its own,
  // which keeps its "upload" query out of the other two.
  auto* controller = new TextController(sheet);
  auto* openController = new TextController(sheet);
  row->addWidget(new FloatingActionPill({.dark = dark, .actions = {PillAction{Glyph::copy, [] {}},
                                                                   PillAction{Glyph::download, [] {}, 0.5},
                                                                   PillAction{Glyph::refresh, [] {}, 1, true}}}));
  row->addWidget(new FloatingActionPill({.dark = dark, .searchEnabled = true, .searchController = controller}));
  row->addWidget(new FloatingActionPill(
      {.dark = dark, .searchEnabled = true, .searchController = openController, .query = QStringLiteral("upload")}));
  row->addWidget(new FloatingActionPill({.dark = dark, .searchEnabled = true, .searchController = controller,
                                         .actions = {PillAction{Glyph::copy, [] {}}, PillAction{Glyph::download, [] {}}}}));
  row->addStretch(1);
  column->addWidget(pills);

  column->addWidget(caption(QStringLiteral("ContentSkeleton")));
  auto* skeleton = new ContentSkeleton;
  skeleton->setFixedSize(760, 120);
  column->addWidget(skeleton);
  column->addStretch(1);
  return sheet;
}

}  // namespace gallery
