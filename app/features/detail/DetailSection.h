#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class FileSystemService;
class MediaMeta;
class PositionNotifier;
class ScrollManager;
class VideoController;
class VideoPlayerManager;

// What the screen hands its paged content (the transcript feature's
// section view): the page, the selection, the chip callbacks and the header
// to show above the pages.
struct DetailSectionProps {
  QString fileId;
  int currentPage = 0;  // 0 Transcript, 1 Summary, 2 Ask AI, 3 a template result
  std::optional<QString> selectedResultKey;
  std::optional<QJsonObject> selectedResultData;
  std::function<std::optional<qreal>(const QString& key)> growth;
  bool promptFocused = false;
  std::function<void(int index)> onTabSelected;
  std::function<void(const QString& key, const QJsonObject& value)> onResultChipTap;
  std::function<void(const QString& key, const QJsonObject& value)> onProcessingChipTap;
  std::function<void()> onAddTemplate;
  std::function<void(const QString& text)> onSearchChanged;
  std::function<void(const QString& key)> onDeleteResult;  // empty until the templates feature deletes
  bool desktopLayout = true;
  bool hideAskAi = true;
  // The player the transcript and chapters follow and seek.
  VideoController* videoController = nullptr;
  PositionNotifier* positionNotifier = nullptr;
  std::function<void(qint64 ms)> onSeek;
  VideoPlayerManager* playerManager = nullptr;  // what the result page's time stamps seek
  FileSystemService* files = nullptr;  // the speaker renames'; none: the section's own over its client
};

class DetailSection : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void setProps(const DetailSectionProps& props) = 0;
  // Redraws the grow of new chips (each animation frame).
  virtual void updateGrowth() = 0;
};

// What the screen hands the recording's chat.
struct DetailChatProps {
  QString fileId;
  QList<QJsonObject> messages;  // {"sender", "message"}
  QString sessionId;
  QString status;  // the RequestStatus name
  QJsonArray suggestions;
  std::function<void(qint64 positionMs)> onSeek;
  std::function<void()> onChatCleared;
  std::function<void(const QList<QJsonObject>& messages, const QString& status, const QString& sessionId)> onChatUpdated;
  // A recording somebody shared: asked through the shared route, with its owner's team and transcript.
  bool isSharedView = false;
  std::optional<QString> ownerTeamId;
  std::optional<QJsonObject> transcript;
};

class DetailChat : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void setProps(const DetailChatProps& props) = 0;
};

}  // namespace app
