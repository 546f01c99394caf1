#pragma once

#include "RecordingBrowser.h"
#include "RecordingSharer.h"
#include "TemplatesTestKit.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateProcessor.h"
#include "widgets/CustomToast.h"

#include <QJsonDocument>
#include <QWidget>

#include <memory>

namespace pagestests {

constexpr const char* kFile = "file_a1c4e8f0";

// The demo recording open in a holder, and a shown window for toasts and sheets.
class PagesTest : public templatestests::TemplatesTest {
 protected:
  void SetUp() override {
    TemplatesTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
  }
  void load() {
    QCoro::waitFor(holder.getFile(kFile));
    ASSERT_TRUE(holder.file());
  }
  void setDetails(const QJsonObject& parts) {
    const auto answer = service().request("PUT", QStringLiteral("/__control/details/") + kFile,
                                          QJsonDocument(parts).toJson());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }
  // Template runs write into this holder and go to the fake service.
  void installRuns() {
    app::TemplateService::Dependencies deps;
    deps.selectedVideo = &holder;
    deps.library = &library;
    deps.apiClient = &api();
    deps.transcript = [](const app::SelectedVideoProvider&) { return QStringLiteral("[0] A: Hello."); };
    deps.outputLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
    deps.rootContext = [this] { return window.get(); };
    runs = std::make_unique<app::TemplateProcessor>(std::move(deps));
  }
  // A result stored on the service under `key`, as a run stores it.
  void saveOutput(const QString& key, const QJsonObject& result) {
    const auto answer = service().request(
        "POST", QStringLiteral("/v2/files/actions/%1/template-outputs/%2").arg(kFile, key), QJsonDocument(result).toJson(),
        {{"Authorization", "Bearer demo-token"}, {"Content-Type", "application/json"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  static QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
  }

  app::SelectedVideoProvider holder{&api()};
  app::LibraryProvider library{app::Preferences::shared(), &api()};
  testsupport::RecordingBrowser browser;  // the result pages' links
  testsupport::RecordingSharer sharer;    // the result pages' PDFs
  std::unique_ptr<QWidget> window;
  std::unique_ptr<app::TemplateProcessor> runs;  // the runs installRuns() makes
};

}  // namespace pagestests
