/*
 * Pins the exact text that TemplateService builds for a template: the prompt with its transcript
 * and speaker map, and the JSON request body around it. Small builders make the file and the
 * template in memory, no request is sent, and the results are compared with golden files or
 * literal strings. The audio-only rule has its own table, because the prompt builder takes a flag
 * for it instead of a file; the golden test first asserts the rule's outcome and then passes the
 * same value by hand.
 */
#include "features/templates/TemplateService.h"

#include "services/models/File.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using app::File;
using app::Template;
using app::TemplateService;

// Compares with tests/fixtures/templates/<name>; VANTREL_UPDATE_GOLDENS=1 writes it instead.
void expectGolden(const QByteArray& actual, const QString& name) {
  const QString path = testsupport::fixturesDir() + QStringLiteral("/templates/") + name;
  // In this mode the function returns before comparing, so changed text cannot fail the run, and
  // the rewritten fixtures have to be read through by hand.
  if (qEnvironmentVariableIsSet("VANTREL_UPDATE_GOLDENS")) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(actual);
    return;
  }
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
  // Both sides are compared byte for byte, so a changed line end or encoding counts as a
  // difference.
  EXPECT_EQ(actual.toStdString(), in.readAll().toStdString()) << name.toStdString();
}

// The identity fields are inserted last and replace fields of the same name in the given object. A
// test can therefore vary the url, thumbnail, streams or text data, but not the ids or the name.
File fileFrom(QJsonObject json) {
  json.insert("_id", "file_a1c4e8f0");
  json.insert("id", "file_a1c4e8f0");
  json.insert("teamId", "team_4b81d0e2");
  json.insert("ownerId", "usr_7f3a2c91");
  json.insert("name", "Budget review");
  return File::fromJson(json);
}

// The speaker map test relies on these details: the speakers are listed out of order, one has no
// userId, the other has no email, and one name contains quotes that must be escaped.
File videoWithSpeakers() {
  return fileFrom(QJsonObject{
      {"url", "https://media.vantrel.test/file_a1c4e8f0.mp4"},
      {"thumbUrl", "https://media.vantrel.test/file_a1c4e8f0.jpg"},
      {"streams", QJsonArray{"video", "audio"}},
      {"textData", QJsonObject{{"speakers", QJsonObject{{"spk_1", QJsonObject{{"name", "Maren"}, {"email", "maren@vantrel.test"}}},
                                                       {"spk_0", QJsonObject{{"name", "Jonas \"J\""}, {"userId", "usr_1"}}}}}}},
  });
}

Template notes() {
  Template t;
  t.id = "general-notes";
  t.title = "AI Notes";
  t.prompt = "Summarize \"this\" transcript.";
  return t;
}

// The accented letter is there so that the goldens cover text outside ASCII.
const QString kTranscript = QStringLiteral("[0] Maren: Welcome.\n\n[12] Jonas: The budget is agreed, café included.");

TEST(TemplatePrompt, VideoAndAudioOnlyPromptsMatchTheirGoldens) {
  const File video = videoWithSpeakers();
  ASSERT_FALSE(TemplateService::isAudioFile(video));
  expectGolden(TemplateService::preparePrompt(notes().prompt, kTranscript, TemplateService::speakerMapJson(video),
                                              "English", false)
                   .toUtf8(),
               "prompt_video.txt");
  // This file has a thumbnail and no streams, so the upper-case extension alone makes it audio.
  const File audio = fileFrom(QJsonObject{{"url", "https://media.vantrel.test/a.MP3"},
                                          {"thumbUrl", "https://media.vantrel.test/a.jpg"}});
  ASSERT_TRUE(TemplateService::isAudioFile(audio));
  expectGolden(TemplateService::preparePrompt(notes().prompt, kTranscript, TemplateService::speakerMapJson(audio),
                                              "German", true)
                   .toUtf8(),
               "prompt_audio.txt");
}

TEST(TemplatePrompt, AudioOnlyRule) {
  struct Row {
    const char* name;
    QJsonObject fields;
    bool audioOnly;
  };
  const QString thumb = "https://media.vantrel.test/t.jpg";
  // Where the extension or the streams are to decide, the row has a thumbnail, because a missing
  // or empty one already makes the file audio-only. An mp4 with a thumbnail thus turns to audio
  // when its single stream is "audio", and stays video when that stream is "video" or none are
  // listed.
  const std::vector<Row> rows = {
      {"video with a thumbnail", {{"url", "x.mp4"}, {"thumbUrl", thumb}, {"streams", QJsonArray{"video", "audio"}}}, false},
      {"video without a thumbnail", {{"url", "x.mp4"}, {"streams", QJsonArray{"video", "audio"}}}, true},
      {"empty thumbnail", {{"url", "x.mp4"}, {"thumbUrl", ""}}, true},
      {"upper-case audio extension", {{"url", "x.M4A"}, {"thumbUrl", thumb}}, true},
      {"wav", {{"url", "x.wav"}, {"thumbUrl", thumb}}, true},
      {"aac", {{"url", "x.aac"}, {"thumbUrl", thumb}}, true},
      {"one audio stream", {{"url", "x.mp4"}, {"thumbUrl", thumb}, {"streams", QJsonArray{"audio"}}}, true},
      {"one video stream", {{"url", "x.mp4"}, {"thumbUrl", thumb}, {"streams", QJsonArray{"video"}}}, false},
      {"no streams", {{"url", "x.mp4"}, {"thumbUrl", thumb}}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(TemplateService::isAudioFile(fileFrom(row.fields)), row.audioOnly) << row.name;
}

TEST(TemplatePrompt, SpeakerMapIsEmptyObjectWithoutSpeakers) {
  // No text data at all and an empty speakers object must give the same "{}", which the prompt
  // then holds between its speakermap tags.
  EXPECT_EQ(TemplateService::speakerMapJson(fileFrom({})), "{}");
  EXPECT_EQ(TemplateService::speakerMapJson(fileFrom({{"textData", QJsonObject{{"speakers", QJsonObject{}}}}})), "{}");
  // The expected text has spk_0 ahead of spk_1, although the builder lists them the other way
  // round, and missing fields appear as empty strings instead of being left out.
  EXPECT_EQ(TemplateService::speakerMapJson(videoWithSpeakers()),
            R"({"spk_0":{"name":"Jonas \"J\"","picture":"","email":"","userId":"usr_1"},)"
            R"("spk_1":{"name":"Maren","picture":"","email":"maren@vantrel.test","userId":""}})");
  const QString prompt = TemplateService::preparePrompt("p", "t", "{}", "English", true);
  EXPECT_TRUE(prompt.contains("<speakermap>{}</speakermap>\n<customvocab></customvocab>"));
  EXPECT_TRUE(prompt.contains("- First of all, the English language should be used"));
}

TEST(TemplatePrompt, BodyKeepsTheServiceKeyOrderAndMediaAnalysisOnlyWhenOn) {
  const File video = videoWithSpeakers();
  const QByteArray off = TemplateService::requestBody(notes(), "PROMPT", video, false);
  const QByteArray on = TemplateService::requestBody(notes(), "PROMPT", video, true);
  // Both bodies go into one golden, joined by line ends, so the key order is fixed with media
  // analysis off as well as on.
  expectGolden(off + "\n" + on + "\n", "request_body.txt");
  EXPECT_FALSE(off.contains("mediaAnalysisOptions"));
  // The third closing brace ends the enclosing object, so this also fixes the place of the
  // options: directly after ownerId, with nothing behind them.
  EXPECT_TRUE(on.contains(R"("ownerId":"usr_7f3a2c91","mediaAnalysisOptions":{"video":{"segments":[]}}})"));
  // Valid JSON carrying what the route reads.
  const QJsonObject parsed = QJsonDocument::fromJson(on).object();
  // A body that did not parse would give an empty object and 0 here, so these checks prove that
  // the JSON is valid too.
  EXPECT_EQ(parsed.value("maxTokens").toInt(), 4000);
  EXPECT_DOUBLE_EQ(parsed.value("temperature").toDouble(), 0.7);
  EXPECT_EQ(parsed.value("args").toObject().value("fileId").toString(), "file_a1c4e8f0");
}

}  // namespace
