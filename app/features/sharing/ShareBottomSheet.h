#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace app {

class ApiClient;
class DialogRoute;
class MediaDownload;
class SelectedVideoProvider;
class ShareActionRow;
class UrlLauncher;

// What the share sheet uses of its surroundings; tests put in their own.
struct ShareSheetServices {
  ApiClient& api;  // the share request
  // The save dialog: the chosen path, empty when cancelled. Default: QFileDialog::getSaveFileName.
  std::function<QString(QWidget* parent, const QString& title, const QString& suggested)> askSavePath;
  // The share dialog; resolves when it closed. Default: LinkShareDialog on `launcher`.
  std::function<QCoro::Task<>(QWidget* context, QString link, QString subject)> shareLink;
  UrlLauncher& launcher;  // the link dialog's mail link
};

// The "Share" sheet of one recording: asks once per opening for its public
// link, and offers Copy, Share (the link dialog), Download (to a path the
// user picks), Copy Transcript and Copy Chapters. It reads the open
// recording from the SelectedVideoProvider behind it and never fetches it.
// Everything it does shows as toasts. UI thread.
class ShareBottomSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFlagMs = 2000;
  static inline const QString kSubject = QStringLiteral("Check out this video");

  using Services = ShareSheetServices;


  ShareBottomSheet(QString fileId, std::function<void()> onClose, const SelectedVideoProvider& provider,
                   Services services, QWidget* parent = nullptr);
  ~ShareBottomSheet() override;

  // Opens the sheet in a StretchyBottomSheet titled "Share" over `context`.
  static DialogRoute* open(QWidget* context, const QString& fileId, const SelectedVideoProvider& provider,
                           Services services);

  // The recording's name, with the media URL's extension added when the
  // name has none. The URL's query never counts.
  static QString suggestedFileName(const QString& name, const QUrl& mediaUrl);

  bool isGeneratingLink() const { return generatingLink_; }
  const std::optional<QString>& shareLink() const { return shareLink_; }
  bool isDownloading() const { return downloading_; }
  qreal downloadProgress() const { return progress_; }
  bool linkCopied() const { return linkCopied_.on; }
  bool transcriptCopied() const { return transcriptCopied_.on; }
  bool chaptersCopied() const { return chaptersCopied_.on; }
  QString linkText() const;
  QPushButton* copyButton() const { return copy_; }
  ShareActionRow* shareRow() const { return shareRow_; }
  ShareActionRow* downloadRow() const { return downloadRow_; }
  ShareActionRow* transcriptRow() const { return transcriptRow_; }
  ShareActionRow* chaptersRow() const { return chaptersRow_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Flag {
    bool on = false;
    ClockTimer reset;
  };

  QCoro::Task<> generateShareLink();
  void copyLink();
  QCoro::Task<> shareGeneratedLink();
  QCoro::Task<> downloadFile();
  void cancelDownload();
  QCoro::Task<> copyTranscript();
  QCoro::Task<> copyChapters();
  // Sets the flag for 2 s; a second set within them does not prolong it.
  void raise(Flag& flag);
  void clearDownload();
  void render();

  QString fileId_;
  std::function<void()> onClose_;
  const SelectedVideoProvider& provider_;
  Services services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool started_ = false;

  bool generatingLink_ = false;
  std::optional<QString> shareLink_;
  bool downloading_ = false;
  qreal progress_ = 0;
  QPointer<MediaDownload> download_;
  Flag linkCopied_;
  Flag transcriptCopied_;
  Flag chaptersCopied_;

  QLabel* link_ = nullptr;
  QPushButton* copy_ = nullptr;
  ShareActionRow* shareRow_ = nullptr;
  ShareActionRow* downloadRow_ = nullptr;
  ShareActionRow* transcriptRow_ = nullptr;
  ShareActionRow* chaptersRow_ = nullptr;
};

}  // namespace app
