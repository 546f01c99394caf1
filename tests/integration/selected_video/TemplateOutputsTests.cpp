/*
 * Checks how the provider keeps template results: which keys a finished, streamed or cancelled run
 * replaces, in what order they stand and how many change signals each call sends. Most tests fill
 * a provider directly with chosen keys and drive it without a service, under a virtual clock. A
 * result's key starts with "template_" and the template id, optionally followed by a number or
 * "streaming", so much of the work is telling "abc" from longer ids that begin the same way. The
 * last test saves through the fake service instead and compares the provider's order with the raw
 * answer.
 */
#include "LibraryServiceTest.h"
#include "IdleApiClient.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "services/FileSystemService.h"
#include "utils/VirtualClock.h"

#include <gtest/gtest.h>

using app::PostProcess;
using app::SelectedVideoProvider;
using namespace librarytest;

namespace {

// The title is the only part that varies, so a test can tell by it which result it got back.
QJsonObject result(const QString& title) { return QJsonObject{{"promptTitle", title}, {"responseText", "text"}}; }

// A provider holding user outputs under the given keys, in that order.
class HeldOutputs : public ::testing::Test {
 protected:
  // The clock is installed globally and must be taken out again in the destructor, before the
  // member it points to is destroyed. The signal is only counted, which is how tests see
  // superfluous or missing notifications.
  HeldOutputs() {
    app::Clock::setCurrent(&clock);
    QObject::connect(&provider, &SelectedVideoProvider::changed, [this] { ++notifications; });
  }
  ~HeldOutputs() override { app::Clock::setCurrent(nullptr); }

  void hold(const QStringList& keys) {
    PostProcess p;
    // Each result carries its own key as its title, so a lookup that returns the right key with
    // the wrong result is noticed.
    for (const QString& k : keys) p.userPromptResponses.append(k, result(k));
    app::File file;
    file.id = "f1";
    provider.setSharedContentData(file, p, app::Transcript::empty());
    // Filling the provider may itself notify, so the count starts from zero after it.
    notifications = 0;
  }
  QStringList keys() const { return provider.postProcess().userPromptResponses.keys(); }

  app::VirtualClock clock;
  testsupport::IdleApiClient client;
  // Declared after the client it points to, so it is destroyed first.
  SelectedVideoProvider provider{&client};
  int notifications = 0;
};

TEST_F(HeldOutputs, CompletingReplacesOnlyThatTemplatesEarlierResults) {
  // For "abc" the second and the last key are earlier results and must go. "template_abcd" and
  // "template_abc_notes_1700000000001" belong to the ids "abcd" and "abc_notes", so a plain prefix
  // match would delete too much.
  hold({"template_abcd", "template_abc_1700000000000", "template_x", "template_abc_notes_1700000000001",
        "template_abc_streaming"});
  provider.startTemplateProcessing("abc", "Notes");
  notifications = 0;
  provider.completeTemplateProcessing("abc", result("Done"));
  // The new result gets the key without a suffix and goes to the end, not into the place of a
  // removed one; the other keys keep their order.
  EXPECT_EQ(keys(), (QStringList{"template_abcd", "template_x", "template_abc_notes_1700000000001", "template_abc"}));
  EXPECT_EQ(provider.postProcess().userPromptResponses.value("template_abc")["promptTitle"], "Done");
  EXPECT_TRUE(provider.templatesInFlight().isEmpty());
  EXPECT_TRUE(provider.templateTitlesInFlight().isEmpty());
  // Removing two results, adding one and clearing the in-flight marks is reported as a single
  // change.
  EXPECT_EQ(notifications, 1);
}

TEST_F(HeldOutputs, FindPrefersTheStreamingResultThenTheFirstOfTheTemplate) {
  struct Case {
    const char* name;
    QStringList held;
    // The key expected to be found, or nullopt when no held key belongs to "abc".
    std::optional<QString> found;
  };
  // A streaming key wins wherever it stands; otherwise the first match in held order does, so
  // "template_abc_17" beats the exact "template_abc" behind it. After the id only a number or
  // "streaming" may follow: "template_abc_notes_5" is skipped and "template_abc_9" is found.
  const std::vector<Case> cases{
      {"streaming after a stored one", {"template_abc", "template_abc_1", "template_abc_streaming"}, "template_abc_streaming"},
      {"the first stored in order", {"template_abcd", "template_abc_17", "template_abc"}, "template_abc_17"},
      {"the exact key", {"template_abcd", "template_abc"}, "template_abc"},
      {"only a longer id", {"template_abcd", "template_abcd_streaming"}, std::nullopt},
      {"another template whose id extends this one", {"template_abc_notes_5", "template_abc_9"}, "template_abc_9"},
      {"only another template's", {"template_abc_notes", "template_abc_notes_streaming"}, std::nullopt},
      {"nothing held", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hold(c.held);
    const auto found = provider.findExistingTemplateResponse("abc");
    // Must be fatal: the lines below dereference c.found on the strength of found alone.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->first, *c.found);
      EXPECT_EQ(found->second["promptTitle"], *c.found);
    }
  }
}

TEST_F(HeldOutputs, StreamingKeepsItsTimestampAndPlaceAndLeavesTheInFlightMarks) {
  hold({"template_a", "template_b"});
  provider.startTemplateProcessing("s", "Summary");
  EXPECT_EQ(provider.templateTitlesInFlight().value("s"), "Summary");
  const QString key = provider.updateStreamingTemplateResponse("s", "He", "Summary");
  EXPECT_EQ(key, "template_s_streaming");
  // The first streamed text ends the in-flight mark set by the start, as there is now a result to
  // show.
  EXPECT_FALSE(provider.templatesInFlight().contains("s"));
  const QString stamp = provider.postProcess().userPromptResponses.value(key)["timestamp"].toString();
  ASSERT_FALSE(stamp.isEmpty());
  // Puts another result behind the streaming one, so the next update would show if it moved its
  // entry to the end.
  provider.completeTemplateProcessing("c", result("C"));
  // Without moving the clock, a timestamp renewed by the second update could equal the first and
  // go unnoticed.
  clock.advance(std::chrono::seconds(5));
  provider.updateStreamingTemplateResponse("s", "Hello", "Summary");
  EXPECT_EQ(keys(), (QStringList{"template_a", "template_b", "template_s_streaming", "template_c"}));
  const QJsonObject streamed = provider.postProcess().userPromptResponses.value(key);
  // The whole object is compared, so the text must be replaced by "Hello", not appended to "He",
  // and no further fields may appear.
  EXPECT_EQ(streamed, (QJsonObject{{"promptTitle", "Summary"}, {"responseText", "Hello"}, {"timestamp", stamp}, {"isStreaming", true}}));

  // Cancelling also takes away the partial result, while finished ones stay.
  provider.cancelTemplateProcessing("s");
  EXPECT_EQ(keys(), (QStringList{"template_a", "template_b", "template_c"}));
}

TEST_F(HeldOutputs, OneNotificationPerChangeAndNoneForNothing) {
  app::File file;
  file.id = "f1";
  app::TranscriptDataProps text;
  text.speakers = QMap<QString, app::Speaker>{{"S1", app::Speaker{"Ann", "pic", "a@x", "u1"}}};
  file.textData = text;
  provider.setFile(file);
  hold({"template_a"});
  // hold() put in a file with just an id, so the file with speaker S1 is set again for the rename
  // steps.
  provider.setFile(file);
  notifications = 0;

  struct Step {
    const char* name;
    std::function<void()> act;
    int notifies;
  };
  // The steps share one provider and build on each other, so their order matters: "template_r" can
  // be removed because the run "r" was completed before, and the last rename finds no file because
  // cleanupAll came just before it. Cancelling an unknown run still notifies, whereas removing an
  // absent key or renaming an unknown speaker does not.
  const std::vector<Step> steps{
      {"start a run", [&] { provider.startTemplateProcessing("r", "R"); }, 1},
      {"stream", [&] { provider.updateStreamingTemplateResponse("r", "x", "R"); }, 1},
      {"complete", [&] { provider.completeTemplateProcessing("r", result("R")); }, 1},
      {"cancel an unknown run", [&] { provider.cancelTemplateProcessing("zz"); }, 1},
      {"remove a held key", [&] { provider.removeUserPromptResponse("template_r"); }, 1},
      {"remove an absent key", [&] { provider.removeUserPromptResponse("template_none"); }, 0},
      {"rename a known speaker", [&] { provider.updateSpeakerName("S1", "Anna"); }, 1},
      {"rename an unknown speaker", [&] { provider.updateSpeakerName("S9", "X"); }, 0},
      {"update the chat", [&] { provider.updateChat({app::ChatMessage{"user", "q"}}, "s", app::RequestStatus::pending); }, 1},
      {"cleanup", [&] { provider.cleanup(); }, 1},
      {"translating", [&] { provider.setTranslating(true); }, 1},
      {"translated", [&] { provider.setTranslatedSegments({app::CompactSegment{}}, "de"); }, 1},
      {"clear translation", [&] { provider.clearTranslation(); }, 1},
      {"cleanupAll", [&] { provider.cleanupAll(); }, 1},
      {"rename a speaker without a file", [&] { provider.updateSpeakerName("S1", "X"); }, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    notifications = 0;
    s.act();
    EXPECT_EQ(notifications, s.notifies);
  }
}

TEST_F(HeldOutputs, ChangesBuildNewRecordsAndLeaveKeptCopiesAlone) {
  app::File file;
  file.id = "f1";
  file.name = "Call";
  app::TranscriptDataProps text;
  text.transcriptCompletedAt = "2024-01-01T00:00:00Z";
  text.speakers = QMap<QString, app::Speaker>{{"S1", app::Speaker{"Ann", "pic", "a@x", "u1"}}, {"S2", app::Speaker{"Bo", "", "", ""}}};
  file.textData = text;
  provider.setFile(file);
  hold({"template_a"});
  provider.setFile(file);

  // A copy taken before the changes stands for a reader still holding the old record; it must go
  // on showing "template_a" alone.
  const PostProcess kept = provider.postProcess();
  provider.completeTemplateProcessing("n", result("N"));
  provider.removeUserPromptResponse("template_a");
  EXPECT_EQ(kept.userPromptResponses.keys(), (QStringList{"template_a"}));
  EXPECT_EQ(keys(), (QStringList{"template_n"}));

  const app::File before = *provider.file();
  provider.updateSpeakerName("S1", "Anna");
  EXPECT_EQ(before.textData->speakers->value("S1").name, "Ann");
  const auto& speakers = *provider.file()->textData->speakers;
  // A rename replaces the name and carries over the speaker's other fields; the other speaker and
  // the rest of the file stay as well.
  EXPECT_EQ(speakers.value("S1"), (app::Speaker{"Anna", "pic", "a@x", "u1"}));
  EXPECT_EQ(speakers.keys(), (QStringList{"S1", "S2"}));
  EXPECT_EQ(provider.file()->textData->transcriptCompletedAt, text.transcriptCompletedAt);
  EXPECT_EQ(provider.file()->name, "Call");

  EXPECT_FALSE(provider.hasTranslation());
  // The language alone does not make a translation: with "de" and no segments there is still none.
  provider.setTranslatedSegments({}, "de");
  EXPECT_FALSE(provider.hasTranslation()) << "an empty translation is none";
  provider.setTranslatedSegments({app::CompactSegment{}}, "de");
  EXPECT_TRUE(provider.hasTranslation());
  EXPECT_EQ(provider.translationLanguage(), "de");
}

class StoredOrder : public LibraryServiceTest {};

TEST_F(StoredOrder, TheProviderShowsResultsInTheServicesOrder) {
  app::FileSystemService files(&api());
  const QString id = "file_c93f0b57";
  // Saved in an order that is neither by number nor by letter. By letter p, q, r would come out,
  // as saved q, p, r; the expected p, r, q follows the number endings 100, 500, 900.
  for (const char* key : {"template_q_1700000000900", "template_p_1700000000100", "template_r_1700000000500"}) {
    ASSERT_TRUE(run(files.saveTemplateOutput(id, key, result(key))));
  }
  SelectedVideoProvider provider(&api());
  run(provider.getFile(id));
  // Oldest first; the fixture's own stored result is the newest.
  const QStringList held = provider.postProcess().userPromptResponses.keys();
  EXPECT_EQ(held, (QStringList{"template_p_1700000000100", "template_r_1700000000500", "template_q_1700000000900",
                               "template_tpl_8c21_1709549100000"}));
  // The fake answered in the same order.
  const auto answer = service().request("GET", "/v2/files/" + id, {}, {{"Authorization", "Bearer demo-token"}});
  // Positions are compared in the raw bytes because QJsonObject sorts its keys, so parsing the
  // answer would lose the order being checked.
  const QByteArray body = answer.body;
  EXPECT_LT(body.indexOf("template_p_1700000000100"), body.indexOf("template_r_1700000000500"));
  EXPECT_LT(body.indexOf("template_r_1700000000500"), body.indexOf("template_q_1700000000900"));
  EXPECT_LT(body.indexOf("template_q_1700000000900"), body.indexOf("template_tpl_8c21_1709549100000"));
}

}  // namespace
