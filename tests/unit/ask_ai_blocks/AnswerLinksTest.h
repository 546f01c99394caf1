/*
 * Sets up the links of an answer over a library, with an idle API client and a browser that only
 * writes down addresses. The conversation is handed over as a callback, so a test can change the
 * list after SetUp and the next tap sees it.
 */
#pragma once

#include "ViewKitTest.h"
#include "IdleApiClient.h"

#include "features/ask_ai/widgets/DesktopAskAILinks.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace answerlinkstest {

using app::DesktopAskAILinks;
using namespace std::chrono_literals;

inline const QString kFile = QStringLiteral("0a1b2c3d-0000-4abc-8def-0123456789ab");
// Its upper-case hex digits check that ids are matched in either case and passed on unchanged.
inline const QString kOther = QStringLiteral("9F8E7D6C-1111-4ABC-8DEF-ABCDEFABCDEF");
inline const QString kFirstOfConversation = QStringLiteral("5e6f7a8b-2222-4abc-8def-000000000001");

class RecordingBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return true;
  }
  QStringList opened;
};

class AnswerLinksTest : public viewkit::ViewKitTest {
 protected:
  void SetUp() override {
    ViewKitTest::SetUp();
    library = std::make_unique<app::LibraryProvider>(app::Preferences::shared(), &client);
    library->enterAskAIMode();
    links = std::make_unique<DesktopAskAILinks>(DesktopAskAILinks::Services{
        window(), library.get(), [this] { return conversation; }, browser});
  }
  // The links go first, as they hold raw pointers to the window and the library; the library goes
  // last, after the base class has torn down its part.
  void TearDown() override {
    links.reset();
    ViewKitTest::TearDown();
    library.reset();
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window()->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }

  testsupport::IdleApiClient client;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<DesktopAskAILinks> links;
  RecordingBrowser browser;
  QStringList conversation{kFirstOfConversation};
};

}  // namespace answerlinkstest
