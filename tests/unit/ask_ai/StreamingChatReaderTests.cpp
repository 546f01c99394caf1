/*
 * Feeds pieces of text to the stream reader and compares the events it reports, without a network.
 * Recorder turns each callback into a line of text, and readPieces() feeds the pieces, calls
 * finish() and returns those lines in order. Lines closed by a line feed are handled in feed();
 * what is left over goes through finish(), which accepts much less. The last test covers the line
 * splitter and its payload rule on their own.
 */
#include "features/ask_ai/StreamingChatReader.h"
#include "services/EventStreamLines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace app;

// Everything the reader reported, in order.
struct Recorder {
  QStringList events;
  // The callbacks point back to this recorder, so it must stay in place and outlive the reader
  // that uses them.
  StreamingChatCallbacks callbacks() {
    StreamingChatCallbacks out;
    out.onChunk = [this](const QString& text) { events << "chunk " + text; };
    out.onFilesSelected = [this](const QStringList& ids) { events << "files [" + ids.join(",") + "]"; };
    out.onToolCall = [this](const ToolCallEvent& e) { events << "tool " + e.toolName + " " + toString(e.status); };
    return out;
  }
};

QStringList readPieces(const QStringList& pieces) {
  Recorder recorder;
  const StreamingChatCallbacks callbacks = recorder.callbacks();
  StreamingChatReader reader(callbacks);
  for (const QString& piece : pieces) reader.feed(piece);
  // Without this call an unterminated last line, such as the waving hand in the recorded answer,
  // would not be reported.
  reader.finish();
  return recorder.events;
}

// A recorded answer: a comment, an event line, both "data:" forms, "\r\n",
// a blank line, an end marker, a tool call, files and a last line without a
// line feed.
const QString recorded = QString::fromUtf8(
    ": ping\n"
    "event: message\n"
    "data: {\"type\":\"tool_call\",\"toolName\":\"search_content\",\"toolId\":\"t1\",\"status\":\"started\"}\r\n"
    "data:{\"type\":\"tool_call\",\"toolName\":\"search_content\",\"toolId\":\"t1\",\"status\":\"completed\"}\n"
    "\n"
    "data: {\"type\":\"files\",\"fileIds\":[\"a\",\"b\"]}\n"
    "data: {\"chunk\":\"Grüße \"}\r\n"
    "data:{\"text\":\"aus \"}\n"
    "data: {\"content\":\"Köln\"}\n"
    "data: [DONE]\n"
    "data: {\"chunk\":\" 👋\"}");

// Each chunk event carries the whole text so far, not the new piece. The comment, the event line,
// the blank line and the end marker leave no event, and the chunk after the end marker still
// counts.
const QStringList recordedEvents = {
    "tool search_content ToolCallStatus.started", "tool search_content ToolCallStatus.completed", "files [a,b]",
    "chunk Grüße ", "chunk Grüße aus ", "chunk Grüße aus Köln", "chunk Grüße aus Köln 👋"};

TEST(StreamingChatReaderTest, EverySplitPointGivesTheSameEvents) {
  EXPECT_EQ(readPieces({recorded}), recordedEvents);
  // Both ends are included, so one of the pieces is empty at 0 and at the full size. The splits in
  // between also part "\r" from "\n" and cut through keys and escapes of the JSON.
  for (qsizetype at = 0; at <= recorded.size(); ++at) {
    ASSERT_EQ(readPieces({recorded.left(at), recorded.mid(at)}), recordedEvents) << "split at " << at;
  }
  QStringList characters;
  for (const QChar c : recorded) characters << QString(c);  // also halves of surrogate pairs
  EXPECT_EQ(readPieces(characters), recordedEvents);
}

TEST(StreamingChatReaderTest, LineRules) {
  struct Row {
    const char* name;
    const char* stream;
    QStringList events;
  };
  // The rows named "final" have no line feed and so go through finish(), which wants "data: " with
  // its blank and a chunk key. The same data:{"text":...} form that counts in the recorded answer
  // is lost there. Values of the wrong type drop their line without an error, and a files event
  // without fileIds is read as a text piece instead.
  const std::vector<Row> rows = {
      {"chunk beats text and content", "data: {\"text\":\"t\",\"chunk\":\"c\",\"content\":\"x\"}\n", {"chunk c"}},
      {"a bare data: line", "data:\ndata: \ndata:   \n", {}},
      {"not JSON", "data: [DONE]\ndata: {oops\n", {}},
      {"a text piece that is not a text is dropped", "data: {\"chunk\":5}\ndata: {\"chunk\":\"ok\"}\n", {"chunk ok"}},
      {"an object without text keys", "data: {\"other\":1}\n", {}},
      {"a files event with an empty list", "data: {\"type\":\"files\",\"fileIds\":[]}\n", {"files []"}},
      {"files with a non-text id are dropped", "data: {\"type\":\"files\",\"fileIds\":[1]}\n", {}},
      {"type files without fileIds is a text piece", "data: {\"type\":\"files\",\"text\":\"x\"}\n", {"chunk x"}},
      {"a bad tool event is dropped", "data: {\"type\":\"tool_call\",\"toolName\":3}\n", {}},
      {"final line with a blank and a chunk counts", "data: {\"chunk\":\"end\"}", {"chunk end"}},
      {"final line without the blank is lost", "data:{\"chunk\":\"end\"}", {}},
      {"final line with text instead of chunk is lost", "data: {\"text\":\"end\"}", {}},
      {"final tool call is lost", "data: {\"type\":\"tool_call\",\"toolName\":\"a\"}", {}},
      {"final files event is lost", "data: {\"type\":\"files\",\"fileIds\":[\"a\"]}", {}},
      {"a line without its feed waits", "data: {\"chunk\":\"a\"}\ndata: {\"chu", {"chunk a"}},
  };
  for (const Row& row : rows) EXPECT_EQ(readPieces({QString::fromUtf8(row.stream)}), row.events) << row.name;
}

TEST(StreamingChatReaderTest, AFailingCallbackDropsItsLineOnlyAndStopEndsTheLines) {
  int calls = 0;
  StreamingChatCallbacks callbacks;
  callbacks.onChunk = [&calls](const QString&) {
    // Only the first call throws. The text already holds "a" by then, which is why the reader ends
    // with "ab" although the view failed.
    if (++calls == 1) throw std::runtime_error("view gone");
  };
  bool stop = false;
  StreamingChatReader reader(callbacks, [&stop] { return stop; });
  // Both lines go in with one feed: an exception that escaped it would take "b" along.
  reader.feed("data: {\"chunk\":\"a\"}\ndata: {\"chunk\":\"b\"}\n");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(reader.text(), "ab");
  // The reader asks the stop function again on later feeds, so "c" is neither reported nor added
  // to the text.
  stop = true;
  reader.feed("data: {\"chunk\":\"c\"}\n");
  EXPECT_EQ(reader.text(), "ab");
}

TEST(EventStreamLinesTest, CarriesTheUnfinishedLineAndKeepsCarriageReturnsForThePayloadRule) {
  EventStreamLines lines;
  EXPECT_EQ(lines.feed("a"), QStringList{});
  // The carried "a" joins "b\r" to make "ab\r". The carriage return stays and the blank line comes
  // out as an empty text; "d" waits for its line feed.
  EXPECT_EQ(lines.feed("b\r\nc\n\nd"), (QStringList{"ab\r", "c", ""}));
  EXPECT_EQ(lines.rest(), "d");
  EXPECT_EQ(lines.feed("\n"), QStringList{"d"});
  EXPECT_EQ(lines.rest(), "");

  struct Row {
    const char* line;
    std::optional<QString> payload;
  };
  // The prefix must stand at the very start of the line, with or without a blank after the colon.
  // The payload is trimmed, which also removes the carriage return, and one that is empty after
  // that counts as none.
  const std::vector<Row> rows = {
      {"data: {}", "{}"},   {"data:{}", "{}"},      {"data:  x \r", "x"}, {"data:", std::nullopt},
      {"data: ", std::nullopt}, {"data:  \r", std::nullopt}, {"event: x", std::nullopt}, {" data: x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(EventStreamLines::dataPayload(row.line), row.payload) << row.line;
}

}  // namespace
