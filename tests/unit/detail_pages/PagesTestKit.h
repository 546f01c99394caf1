#pragma once

#include "TemplatesTestKit.h"

#include "features/selected_video/SelectedVideoProvider.h"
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
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  static QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
  }

  app::SelectedVideoProvider holder{&api()};
  std::unique_ptr<QWidget> window;
};

}  // namespace pagestests
