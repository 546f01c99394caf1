/*
 * Runs the meeting detector on virtual time and records what it does. Tests set the applications,
 * start monitoring on the service, then move the microphone and the clock; both steps drain the
 * event queue, so results can be read straight afterwards. Panels write into a journal and channel
 * calls into a list, both held by the rig. The rig makes its clock the current one, so two rigs
 * must not be alive together; runRules builds and destroys one per rule.
 */
#pragma once

#include "ConsoleCapture.h"
#include "MeetingDetectionFakes.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <memory>
#include <vector>

namespace meetingtest {

// What each prompt panel the detector made went through.
struct PanelRecord {
  QString appName;
  bool shown = false;
  int hides = 0;
  bool alive = true;
  // Kept so that a test can press the panel's buttons itself, as in
  // panels[0].callbacks.onDismissPressed().
  runner::MeetingPanel::Callbacks callbacks;
};

class FakePanel : public runner::MeetingPanel {
 public:
  // The index is taken before the record is appended, so the first panel gets 0. Unlike a pointer,
  // it stays valid when a later panel makes the vector move its records.
  FakePanel(std::vector<PanelRecord>& journal) : journal_(journal), index_(journal.size()) { journal.emplace_back(); }
  // The record outlives its panel, so a test can still read it after the panel is gone.
  ~FakePanel() override { journal_[index_].alive = false; }
  void setCallbacks(Callbacks callbacks) override { journal_[index_].callbacks = std::move(callbacks); }
  void show(const QString& appName) override {
    journal_[index_].appName = appName;
    journal_[index_].shown = true;
  }
  void hide() override { ++journal_[index_].hides; }

 private:
  std::vector<PanelRecord>& journal_;
  std::size_t index_;
};

inline platform::windows::RunningApplication zoomApp() { return {"us.zoom.xos", "zoom", 11}; }
inline platform::windows::RunningApplication chromeApp() { return {"com.google.Chrome", "Google Chrome", 12}; }
inline platform::windows::RunningApplication editorApp() { return {"Gedit", "Gedit", 13}; }

// The detector on virtual time with a fake microphone (device 1), fake
// applications, fake panels, and the app side of its channel.
class MeetingRig {
 public:
  struct Heard {
    QString method;
    QVariantMap arguments;
  };

  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  FakeAudioDevices devices = FakeAudioDevices::withMicrophone();
  FakeApplications applications;
  ConsoleCapture console;
  engine::BinaryMessenger messenger;
  engine::MethodChannel runnerSide{messenger.runner(), QStringLiteral("io.vantrel.app.meeting_detection")};
  std::vector<Heard> heard;
  std::vector<PanelRecord> panels;
  std::unique_ptr<runner::MeetingDetectionService> service;

  MeetingRig() {
    // Set before the service exists and cleared only after it is gone, so the service never runs
    // on another clock.
    timing::Clock::setCurrent(&clock);
    engine::MethodChannel(messenger.app(), QStringLiteral("io.vantrel.app.meeting_detection"))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.push_back({call.method, call.arguments.toMap()});
          result.success();
        });
    service = std::make_unique<runner::MeetingDetectionService>(settings, devices, applications);
    service->makePanel = [this] { return std::make_unique<FakePanel>(panels); };
    service->methodChannel.attach(runnerSide);
  }
  ~MeetingRig() {
    // Must come first: a panel the service still owns writes to the journal when it is destroyed.
    service.reset();
    timing::Clock::setCurrent(nullptr);
  }

  void mic(bool inUse) {
    devices.setRunning(1, inUse);
    settle();
  }
  void advance(std::chrono::milliseconds step) {
    clock.advance(step);
    settle();
  }
  // The queued show and hide, and the events on their way to the app.
  void settle() { testsupport::drainEvents(); }

  // Zoom frontmost takes the microphone: 3 s later its panel is up.
  void zoomMeetingOffered() {
    applications.running = {zoomApp()};
    applications.frontmost = zoomApp();
    service->startMonitoring();
    // Comes after startMonitoring because a microphone already in use at the start brings no
    // microphone_active evaluation.
    mic(true);
    advance(std::chrono::seconds(3));
  }

  int evaluations(const QString& reason) const {
    // The text has no closing bracket after the reason, so a longer reason with the same beginning
    // would count too.
    return ConsoleCapture::count(QStringLiteral("Evaluating detection (reason: ") + reason);
  }
  int evaluations() const { return ConsoleCapture::count(QStringLiteral("Evaluating detection (reason: ")); }
  QStringList events() const {
    QStringList methods;
    for (const Heard& h : heard) methods << h.method;
    return methods;
  }
  // Counts panels that were ever shown: hiding or destroying one does not reset its flag.
  int shownPanels() const {
    int n = 0;
    for (const auto& p : panels) n += p.shown ? 1 : 0;
    return n;
  }
};

struct Rule {
  const char* name;
  std::function<void(MeetingRig&)> run;
};

// Each rule on a rig of its own.
inline void runRules(const std::vector<Rule>& rules) {
  for (const Rule& rule : rules) {
    // A failed ASSERT leaves only the rule's own lambda, so the trace names the rule and the later
    // ones still run.
    SCOPED_TRACE(rule.name);
    MeetingRig rig;
    rule.run(rig);
  }
}

}  // namespace meetingtest
