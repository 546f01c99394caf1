/*
 * Builds a chat and its view on top of the scripted test service, so that a test can type, send
 * and look at the result without a real backend. A test first describes the recording with
 * setRecording(), then calls make() for a chat held by the fixture, or column() for a separate one
 * with dictation. Both take their callbacks from backends() and share the fixture's stream,
 * selection and settings, which therefore have to outlive the chats. Answers are queued with
 * script(), usually from chunks(), before the question is sent.
 */
#pragma once

#include "../ask_ai/AskAiTestKit.h"
#include "TextFaults.h"

#include "features/chat/ChatInterface.h"
#include "features/chat/ChatInterfaceView.h"
#include "features/dictation/DictationProvider.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/settings/SettingsProvider.h"
#include "widgets/CustomToast.h"

#include <QJsonArray>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

namespace chattests {

using app::ChatInterface;
using app::ChatInterfaceView;
using app::StreamingChatService;

// The chat's inputs, the view's dependencies and the selected file all carry this id, so the three
// agree on which recording is open.
inline const QString kFile = QStringLiteral("file_a1c4e8f0");

inline QJsonObject msg(const QString& sender, const QString& text) { return ChatInterface::message(sender, text); }

class ChatInterfaceViewTest : public askaitests::AskAiTest {
 protected:
  void SetUp() override {
    AskAiTest::SetUp();
    // Ten minutes is far longer than any scripted stall or delay, so the idle limit does not end
    // an answer that a test is still looking at.
    StreamingChatService::Limits limits;
    limits.idleTimeout = std::chrono::minutes(10);
    stream_ = std::make_unique<StreamingChatService>(api(), limits);
  }

  // The team is read from team_ at each call, so a test can change it after make(). Messages sent
  // through the toast callback are dropped here; toasts() looks for toast widgets instead.
  ChatInterface::Backends backends() {
    ChatInterface::Backends b;
    b.streaming = stream_.get();
    b.api = &api();
    b.selectedTeamId = [this] { return team_; };
    b.toast = [](const QString&, const app::ToastOptions&) {};
    b.showRateDialog = [] {};
    return b;
  }

  // The bar's texts and the settings menu's entries at a column width, with and without messages.
  // A chat as the detail screen's column holds it: with a microphone.
  struct Column {
    // Declared before the chat so that it is destroyed after it: the view, a child of the chat,
    // holds a pointer to this provider.
    app::DictationProvider dictation;
    std::unique_ptr<ChatInterface> chat;
    ChatInterfaceView* view = nullptr;
    static app::DictationProvider::Services noRecorder() {
      app::DictationProvider::Services services;
      // The factory hands back an empty pointer, so no test opens a real microphone.
      services.makeRecorder = [] { return std::unique_ptr<app::DictationRecorder>(); };
      return services;
    }
    Column() : dictation(noRecorder()) {}
  };

  // The column lives on the heap because the view keeps the address of its dictation member;
  // handing on the unique_ptr leaves that address unchanged. There is no layout, so the view and
  // the chat are both sized by hand.
  std::unique_ptr<Column> column(int width, bool withMessages) {
    auto c = std::make_unique<Column>();
    ChatInterface::Inputs in;
    in.recordingId = kFile;
    if (withMessages) in.initialMessages = QJsonArray{msg("user", "q"), msg("assistant", "a")};
    c->chat = std::make_unique<ChatInterface>(std::move(in), backends());
    ChatInterfaceView::Deps deps;
    deps.recordingId = kFile;
    deps.selected = &selected_;
    deps.settings = settings_.get();
    deps.dictation = &c->dictation;
    c->view = new ChatInterfaceView(*c->chat, std::move(deps), c->chat.get());
    c->view->setGeometry(0, 0, width, 640);
    c->chat->resize(width, 640);
    c->chat->show();
    testsupport::drainEvents();
    return c;
  }

  // Reports on the menu or on the bar, never both in one call. The recording needs a transcript
  // first, since an empty chat without one shows "Transcribing..." and fails the hint check.
  QStringList barAndMenuFaults(int width, bool withMessages, bool menu) {
    const auto c = column(width, withMessages);
    ChatInterfaceView* view = c->view;
    EXPECT_TRUE(view->field()->placeholderText().startsWith(withMessages ? "Ask a follow-up" : "Ask anything"));
    if (!menu) return testsupport::textFaults(view->findChild<QWidget*>("chatInputBar"));
    std::unique_ptr<QMenu> settings(view->buildSettingsMenu());
    // popup() returns at once, unlike exec(), so the open menu can be measured here.
    settings->popup(view->mapToGlobal(QPoint(0, 0)));
    testsupport::drainEvents();
    const QStringList faults = testsupport::menuTextFaults(settings.get());
    settings->close();
    return faults;
  }

  // A second call destroys the previous chat together with its view, so pointers taken from the
  // old view_ must not be used afterwards. No dictation provider is passed, so this bar has no
  // microphone, unlike the one from column().
  void make(QJsonArray initial = {}, QJsonArray prompts = {}) {
    ChatInterface::Inputs in;
    in.recordingId = kFile;
    in.initialMessages = std::move(initial);
    in.suggestionPrompts = std::move(prompts);
    chat_ = std::make_unique<ChatInterface>(std::move(in), backends());
    ChatInterfaceView::Deps deps;
    deps.recordingId = kFile;
    deps.selected = &selected_;
    deps.settings = settings_.get();
    deps.onScrollPositionChanged = [this](double offset) { scrolls_ << offset; };
    view_ = new ChatInterfaceView(*chat_, std::move(deps), chat_.get());
    auto* column = new QVBoxLayout(chat_.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view_);
    chat_->resize(480, 640);
    chat_->show();
  }

  // Works before or after make(), since the view holds a pointer to selected_. With transcript
  // false the segment list stays empty.
  void setRecording(double seconds, QList<app::AVMediaType> streams, bool transcript = true) {
    app::File file;
    file.id = kFile;
    file.duration = seconds;
    file.streams = std::move(streams);
    app::Transcript t;
    if (transcript) t.compactSegments = {app::CompactSegment{1, "hello", 0, 1000}};
    selected_.setSharedContentData(file, app::PostProcess{}, t);
  }

  // chunks({"Hel", "lo"}) gives two lines, {"chunk":"Hel"} and {"chunk":"lo"}. The text is pasted
  // in unescaped, so it must not contain quotes or backslashes.
  static QStringList chunks(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts) out << line(qPrintable(QStringLiteral(R"({"chunk":"%1"})").arg(t)));
    return out;
  }

  QStringList toasts() const {
    QStringList out;
    for (auto* t : chat_->window()->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }

  // Members are destroyed from the bottom up, so chat_ goes before the selection, settings and
  // stream it points to. view_ is owned by chat_ as its Qt child.
  std::unique_ptr<StreamingChatService> stream_;
  QString team_ = QStringLiteral("team_demo");
  std::unique_ptr<app::SettingsProvider> settings_;
  app::SelectedVideoProvider selected_{&api()};
  std::unique_ptr<ChatInterface> chat_;
  ChatInterfaceView* view_ = nullptr;
  QList<double> scrolls_;
};

}  // namespace chattests
