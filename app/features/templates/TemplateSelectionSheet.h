#pragma once

#include "features/templates/Template.h"
#include "features/templates/TemplateProcessor.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace app {

class ApiClient;
class DesktopModalActionButton;
class SelectedVideoProvider;

// The template picker of a recording: "Templates" (the built-in catalogue)
// and "History" (the user's personal templates), each with its own search.
// Picking a template reopens the result the recording holds for it, or
// closes the sheet and starts a run. UI thread only; a load or deletion that
// ends after the sheet closed changes nothing.
class TemplateSelectionSheet : public QWidget {
  Q_OBJECT

 public:
  TemplateSelectionSheet(SelectedVideoProvider& provider, QString fileId, std::function<void()> close,
                         TemplateProcessor::OnStarted onStarted, TemplateProcessor::OnCompleted onCompleted,
                         TemplateProcessor* templateRuns, ApiClient* apiClient, QWidget* parent = nullptr);

  // The searches: lower-cased, not trimmed; built-ins by title and
  // description, personal templates also by prompt. Order kept.
  static QList<Template> filterTemplates(const QList<Template>& all, const QString& query);
  static QList<Template> filterCustomTemplates(const QList<Template>& all, const QString& query);
  // A stored or streaming result is reopened; a failed one is run again.
  static bool reopensExisting(const std::optional<std::pair<QString, QJsonObject>>& existing);

  std::function<void()> closeAction() const { return close_; }
  QTabWidget* tabs() const { return tabs_; }
  QSize sizeHint() const override;
  const QList<Template>& shownTemplates() const { return shownTemplates_; }
  const QList<Template>& shownCustomTemplates() const { return shownCustom_; }
  bool isLoadingCustom() const { return loadingCustom_; }
  // Counts how often each list was filtered anew (a repeated query does not).
  int filterRuns() const { return filterRuns_; }

  void setTemplateQuery(const QString& query);
  void setCustomQuery(const QString& query);
  QCoro::Task<> handleTemplateSelection(Template tmpl);
  QCoro::Task<> loadCustomTemplates();
  QCoro::Task<> showDeleteTemplateDialog(Template tmpl);
  void showEditTemplateDialog(const Template& tmpl);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Tab {
    QLineEdit* search = nullptr;
    QToolButton* clear = nullptr;
    QVBoxLayout* rows = nullptr;
    QStackedWidget* states = nullptr;  // rows, empty text, progress
    QLabel* empty = nullptr;
  };
  Tab makeTab(const QString& name, const QString& placeholder);
  void rebuildTemplates();
  void rebuildCustom();
  void showRowMenu(const Template& tmpl, const QPoint& globalPos);
  static QCoro::Task<> runDeletion(QPointer<TemplateSelectionSheet> self, QPointer<DesktopModalActionButton> button,
                                   Template tmpl);
  void safelyUnfocus();
  void applyTheme();

  SelectedVideoProvider& provider_;
  QString fileId_;
  TemplateProcessor* templateRuns_;  // none: a run only logs
  ApiClient* apiClient_;
  std::function<void()> close_;
  TemplateProcessor::OnStarted onStarted_;
  TemplateProcessor::OnCompleted onCompleted_;
  QTabWidget* tabs_;
  Tab builtIn_;
  Tab custom_;
  QList<Template> allTemplates_;
  QList<Template> shownTemplates_;
  QList<Template> allCustom_;
  QList<Template> shownCustom_;
  QString templateQuery_;
  QString customQuery_;
  bool loadingCustom_ = false;
  bool deleting_ = false;
  bool closed_ = false;
  int filterRuns_ = 0;
};

}  // namespace app
