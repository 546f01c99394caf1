/*
 * Runs a template against a recording: builds the prompt, streams the model's answer, stores the
 * result and announces it. processTemplateWithProvider frames the run; processTemplateStream
 * gathers transcript, speakers and language, posts the request and passes growing text to the
 * holder. Success and failure both come back as a JSON object of the same shape, so saving,
 * display and toast share one path. The holder is a weak pointer that may vanish or switch
 * recording, so it is checked again after each wait. Pending toasts live in a list for the whole
 * process, because they can outlast the service.
 */
#include "features/templates/TemplateService.h"

#include "features/languages/OutputLanguageUtils.h"
#include "features/library/LibraryProvider.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/templates/CitationUtils.h"
#include "services/ApiClient.h"
#include "services/StreamingPost.h"
#include "services/models/File.h"
#include "services/models/IsoDateTime.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TemplateService"));
  return instance;
}

// Taken from Clock::current(), the same source as the stored keys and the toast delay, and turned
// into local time before it is written.
QString now() { return IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime()).toIsoString(); }

// The id "notes" gives "template_notes_streaming". The key of a stored result ends in a
// millisecond count instead, so the growing text and the finished result are separate entries.
QString streamingKeyOf(const QString& templateId) { return QStringLiteral("template_") + templateId + QStringLiteral("_streaming"); }

// Compact JSON of one value, as it stands inside an object.
QByteArray encoded(const QJsonValue& value) {
  // QJsonDocument takes an array or an object, not a bare value. The value is therefore written
  // inside an array and the brackets cut off: a text a becomes ["a"] and then "a", with quotes and
  // escapes in place.
  return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// An object whose keys keep the order they are added in (QJsonObject sorts them).
class OrderedObject {
 public:
  OrderedObject& add(const QString& key, const QJsonValue& value) { return addEncoded(key, encoded(value)); }
  // The json argument is inserted as it stands, so it must already be valid JSON; only the key is
  // escaped here. Adding a key twice writes it twice.
  OrderedObject& addEncoded(const QString& key, const QByteArray& json) {
    if (!first_) bytes_ += ',';
    first_ = false;
    bytes_ += encoded(key) + ':' + json;
    return *this;
  }
  // Adds the closing brace to a copy, so more members may be added afterwards. Without any member
  // the result is "{}".
  QByteArray bytes() const { return bytes_ + '}'; }

 private:
  QByteArray bytes_ = "{";
  bool first_ = true;
};

// Begins with a space because rulesText puts the language name directly in front: "the French
// language should be used".
const char* const kRulesHead =
    " language should be used, and this is important.\n"
    "- Always Use Markdown to format your response for things like titles and lists.\n"
    "- Jump right into the content. Do not preface your response with \"Here is the transcript...\" or anything "
    "similar above the title.\n"
    "- Do not have a closing with something like 'overall'\n"
    "- Do not end with a signature or a closing.\n"
    "- Ensure no significant stretch of the transcript is glossed over\n"
    "- Fix any transcript issues\n";

// Has no line break of its own; rulesText adds the breaks that follow it.
const char* const kVisualAidLine = "- Use visual aids in your response if asked in the directions and where appropriate";

// One entry is one line of the prompt, and linesOf adds the line break; the empty entries become
// blank lines between the sections. Neighbouring literals without a comma join into one entry, as
// in the rule about spaces around a citation, so a dropped comma would silently merge two rules.
const char* const kCitationLines[] = {
    "Citation and Timestamp Rules:",
    "- Citations MUST use EXACTLY this format with round parentheses: [→](seconds)",
    "  * Correct: [→](42) - only seconds in parentheses",
    "  * Correct: [→](121) - total number of seconds",
    "  * Correct: [→](121, 133) - Ranges or multiple timestamps",
    "  * Incorrect: [→](42] - Don't use square bracket to close",
    "  * Incorrect: [→](42.5) - No decimal points",
    "  * Incorrect: [→](Meeting Recording@42) - no title of recording",
    "  * Incorrect: [→](121.32] - Wrong closing bracket and decimal",
    "  * Incorrect: [→]755 - Missing parentheses",
    "  * Incorrect: [→][755] - Wrong brackets",
    "- The citation format MUST include:",
    "  * Opening [→] exactly as shown",
    "  * Opening round parenthesis (",
    "  * A single whole number",
    "  * Closing round parenthesis )",
    "- VERIFY all timestamps before citing them",
    "- Do not add spaces before or after the citation. For example: INCORRECT: \"Sentence [→](42).\" CORRECT: "
    "\"Sentence[→](42).\"",
    "- Only use single, whole number timestamps (no decimals, no ranges)",
    "- Never use square brackets or other special characters in the timestamp",
    "- Never combine multiple timestamps in one citation",
    "- Timestamps MUST be positive whole numbers",
    "- Ensure timestamps are logically sequential",
    "- Check that cited moments actually contain relevant content",
    "- Most recordings are 15-90 minutes",
    "- Timestamps > 7200 (2 hours) are suspicious",
    "- Timestamps > 14400 (4 hours) are likely errors",
    "",
    "Speaker Identification:",
    "- NEVER use labels like \"SPEAKER_01\", \"SPEAKER_1\", \"Speaker A\", etc.",
    "- Instead, identify speakers by:",
    "  * Role and name if known: \"Product Manager Maren\"",
    "  * Role if name unknown: \"Product Manager\"",
    "  * Descriptive characteristics if role unknown:",
    "    - \"Female Customer\"",
    "    - \"Male Engineer\"",
    "    - \"Senior Team Member\"",
    "- Be consistent with speaker identification throughout",
    "- If multiple speakers share a role, differentiate them clearly",
    "",
    "Formatting:",
    "- Use single # for main headers",
    "- Use ## for subheaders",
    "- Never include additional # symbols before section headers",
    "- For timestamps:",
    "  * Always use the exact timestamp from the transcript segments",
    "  * Never modify or estimate timestamps - use only the exact times",
    "  * Ensure each quote has its corresponding timestamp",
    "  * The timestamp should always precede the quote it refers to",
};

// Sent only for recordings that do not count as audio. The marker asked for here is the one that
// the TemplateResultText functions look for in the answer, so a change of its form has to be made
// in both places.
const char* const kScreenshotLines[] = {
    "Screenshot Rules:",
    "- For visual aids, use EXACTLY this format: [SCREENSHOT](seconds)",
    "  * Correct: [SCREENSHOT](42)",
    "  * Correct: [SCREENSHOT](121)",
    "  * Incorrect: [SCREENSHOT](42.5) - No decimal points",
    "  * Incorrect: [SCREENSHOT](42, 55) - No ranges or multiple timestamps",
    "  * Incorrect: [screenshot](42) - Must be all uppercase",
    "  * Incorrect: [SCREENSHOT][42] - Use parentheses, not brackets",
    "- The screenshot format MUST include:",
    "  * Opening [SCREENSHOT] exactly as shown in all caps",
    "  * Opening round parenthesis (",
    "  * A single whole number representing seconds",
    "  * Closing round parenthesis )",
    "- CRITICAL: Each [SCREENSHOT] tag MUST be on its own line with no other text",
    "  * Correct:",
    "    Step 1: Do something.",
    "    [SCREENSHOT](42)",
    "    Step 2: Do something else.",
    "  * Incorrect: Step 1: Do something. [SCREENSHOT](42) Step 2: Do something else.",
    "  * Incorrect: Step 1: Do something. [SCREENSHOT](42)",
    "  * Incorrect: [SCREENSHOT](42) Step 1: Do something.",
    "- BE GENEROUS WITH SCREENSHOTS: Add screenshots liberally throughout your response. Screenshots significantly "
    "enhance understanding and should be used frequently:",
    "  * Add a screenshot for EVERY major step in any procedure or process",
    "  * Include screenshots for ALL key concepts, UI elements, or visual information",
    "  * Use screenshots to illustrate before/after states when describing changes",
    "  * Add screenshots whenever something is being demonstrated visually in the video",
    "  * For instructional content, aim for at least one screenshot per major section",
    "  * When in doubt, include a screenshot - visual aids almost always improve comprehension",
    "- REQUIRED MINIMUMS: You MUST include at least five [SCREENSHOT](seconds) tags in the final response and at "
    "least one screenshot for every major section or heading you provide. If relevant visual moments are sparse, "
    "choose the closest available timestamps so the requirement is still met.",
    "- INTELLIGENTLY ADD SCREENSHOTS: Analyze the content and add screenshots when they would be helpful, such as:",
    "  * For step-by-step instructions or procedures",
    "  * When demonstrating technical processes or UI interactions",
    "  * For product demos or feature explanations",
    "  * During educational content where visual aids enhance understanding",
    "  * For presentations where slides or visual elements are important",
    "  * When explaining complex concepts that benefit from visual representation",
    "- Don't worry about overusing screenshots - more visual aids generally lead to better understanding",
    "- Ensure the timestamp points to a relevant visual moment",
    "- IMPORTANT: Do not include any text inside the square brackets other than the word \"SCREENSHOT\"",
    "- IMPORTANT: Do not include any spaces between [SCREENSHOT] and (timestamp)",
};

// The array size is deduced, so rules can be added or removed without keeping a count. Every line
// gets a break, the last one included.
template <size_t N>
QString linesOf(const char* const (&lines)[N]) {
  QString out;
  for (const char* line : lines) out += QString::fromUtf8(line) + QLatin1Char('\n');
  return out;
}

// Puts the rules together in a fixed order: language and general rules, visual aids, citations,
// screenshots. For audio the second and fourth parts are left out, so the model is not asked for
// pictures that the recording cannot supply.
QString rulesText(const QString& languageName, bool audioOnly) {
  QString rules = QStringLiteral("Follow these rules:\n- First of all, the ") + languageName + QString::fromUtf8(kRulesHead);
  if (!audioOnly) rules += QString::fromUtf8(kVisualAidLine);
  rules += QStringLiteral("\n\n") + linesOf(kCitationLines);
  if (!audioOnly) rules += linesOf(kScreenshotLines);
  return rules;
}

// The document of a finished answer, or the failure it reports.
struct Answer {
  // Holds the cleaned document, or the message for the user when failed is true.
  QString text;
  bool failed = false;
};

// Sorts a complete answer into three cases: blank text is a failure, a JSON object with "success"
// false is a failure with its own message, and everything else is the document. The service can
// thus report an error in a response whose status is 200.
Answer readAnswer(const QString& streamed) {
  const QString text = streamed.trimmed();
  if (text.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Received empty response from AI"));
    return {QStringLiteral("No response received from AI."), true};
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Ordinary Markdown does not parse as JSON and skips this block. An answer that is a JSON object
  // without a false "success" skips the inner one and is kept as a document.
  if (error.error == QJsonParseError::NoError && doc.isObject()) {
    const QJsonObject payload = doc.object();
    const QJsonValue success = payload.value(QStringLiteral("success"));
    // The type is tested first because toBool() also gives false for a missing or non-boolean
    // entry, which must not count as a failure.
    if (success.isBool() && !success.toBool()) {
      const QJsonValue message = payload.value(QStringLiteral("message"));
      // A missing or null message gets the general text and a string is used as it is. Anything
      // else is shown as compact JSON, so a message of 429 reads "429".
      const QString shown = message.isUndefined() || message.isNull()
                                ? QStringLiteral("Template processing failed.")
                                : (message.isString() ? message.toString() : QString::fromUtf8(encoded(message)));
      logger().warning(QStringLiteral("⚠️ AI returned error payload: ") + shown);
      return {shown, true};
    }
  }
  return {CitationUtils::cleanupCitations(text), false};
}

}  // namespace

// holder_ and fileSystem_ are built from deps_, so deps_ has to stay declared before them in the
// class: members are initialised in declaration order. The selected-video holder and the API
// client are required, while the transcript, language and root-context functions may be empty and
// have fallbacks where they are used.
TemplateService::TemplateService(Dependencies dependencies)
    : deps_(std::move(dependencies)), holder_(deps_.selectedVideo), fileSystem_(deps_.apiClient) {
  Q_ASSERT(deps_.selectedVideo);
  Q_ASSERT(deps_.apiClient);
}

TemplateService::~TemplateService() = default;

QString TemplateService::preparePrompt(const QString& templatePrompt, const QString& transcript,
                                       const QByteArray& speakerMapJson, const QString& languageName, bool audioOnly) {
  // Joined with + and not with arg(), so a "%1" inside a template or transcript is passed on
  // unchanged. Each part sits between its own tags, and the vocabulary part is sent empty.
  return QStringLiteral("<directions>\n") + templatePrompt + QStringLiteral("\n</directions>\n<rules>\n") +
         rulesText(languageName, audioOnly) + QStringLiteral("\n</rules>\n<speakermap>") +
         QString::fromUtf8(speakerMapJson) +
         QStringLiteral("</speakermap>\n<customvocab></customvocab>\n<transcript>\n") + transcript +
         QStringLiteral("\n</transcript>\n");
}

// Decides whether visual aids are left out of the prompt. The tests run from cheap to specific,
// and the first that applies wins.
bool TemplateService::isAudioFile(const File& file) {
  // A recording without a thumbnail counts as audio whatever its address or streams say.
  if (!file.thumbUrl || file.thumbUrl->isEmpty()) return true;
  const QString url = file.url.toLower();
  for (const char* extension : {".mp3", ".m4a", ".wav", ".aac"}) {
    // The address was lower-cased above, so "TALK.MP3" matches too; the extension has to be the
    // very end of it.
    if (url.endsWith(QLatin1String(extension))) return true;
  }
  // Exactly one stream, and that one audio. A file with a video and an audio stream has two and is
  // not audio; with no stream list the answer is false.
  return file.streams && file.streams->size() == 1 && file.streams->first() == AVMediaType::audio;
}

// Gives an object from speaker key to name, picture, email and user id, in the order in which the
// container is walked. Without text data or speakers it is "{}", so the prompt always holds valid
// JSON between its speaker tags.
QByteArray TemplateService::speakerMapJson(const File& file) {
  if (!file.textData || !file.textData->speakers || file.textData->speakers->isEmpty()) return "{}";
  OrderedObject map;
  const auto& speakers = *file.textData->speakers;
  for (auto it = speakers.cbegin(); it != speakers.cend(); ++it) {
    map.addEncoded(it.key(), OrderedObject()
                                 .add(QStringLiteral("name"), it->name)
                                 .add(QStringLiteral("picture"), it->picture)
                                 .add(QStringLiteral("email"), it->email)
                                 .add(QStringLiteral("userId"), it->userId)
                                 .bytes());
  }
  return map.bytes();
}

// Writes the body by hand through OrderedObject, so its members keep the order given here.
// "prompt" at the top is the full text with rules and transcript, while the one inside "template"
// is the template's own wording.
QByteArray TemplateService::requestBody(const Template& tmpl, const QString& prompt, const File& file,
                                        bool mediaAnalysisEnabled) {
  // A missing team or owner is sent as null; the key itself stays in the body.
  const auto optionalText = [](const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); };
  OrderedObject args;
  args.add(QStringLiteral("id"), tmpl.id)
      .add(QStringLiteral("title"), tmpl.title)
      .add(QStringLiteral("fileId"), file.id)
      .add(QStringLiteral("teamId"), optionalText(file.teamId))
      .add(QStringLiteral("ownerId"), optionalText(file.ownerId));
  // The key is left out altogether when media analysis is off, rather than sent empty.
  if (mediaAnalysisEnabled) {
    args.addEncoded(QStringLiteral("mediaAnalysisOptions"), R"({"video":{"segments":[]}})");
  }
  return OrderedObject()
      .add(QStringLiteral("prompt"), prompt)
      .add(QStringLiteral("model"), QStringLiteral("fast"))
      .add(QStringLiteral("templateId"), tmpl.id)
      .add(QStringLiteral("promptTitle"), tmpl.title)
      .addEncoded(QStringLiteral("template"), OrderedObject()
                                                  .add(QStringLiteral("id"), tmpl.id)
                                                  .add(QStringLiteral("title"), tmpl.title)
                                                  .add(QStringLiteral("prompt"), tmpl.prompt)
                                                  .bytes())
      .add(QStringLiteral("feature"), QStringLiteral("templates"))
      .addEncoded(QStringLiteral("args"), args.bytes())
      .add(QStringLiteral("maxTokens"), 4000)
      .add(QStringLiteral("temperature"), 0.7)
      .bytes();
}

// Has the fields of a successful result plus "error" set to true. The selection sheet reads that
// flag to run the template again instead of reopening the result, and the toast uses it to choose
// its wording.
QJsonObject TemplateService::failureResult(const Template& tmpl, const QString& responseText) {
  return QJsonObject{{QStringLiteral("promptTitle"), tmpl.title},
                     {QStringLiteral("promptText"), tmpl.prompt},
                     {QStringLiteral("responseText"), responseText},
                     {QStringLiteral("timestamp"), now()},
                     {QStringLiteral("error"), true}};
}

namespace {

// True only if the holder still exists, has a file, and that file is the given recording. A run
// asks this before writing, so its text does not land in another recording.
bool holds(const QPointer<SelectedVideoProvider>& holder, const QString& fileId) {
  return holder && holder->file() && holder->file()->id == fileId;
}

// The toasts of runs whose service may be gone (a run with a screen's own
// holder has a service for that run only): each callback holds copies.
std::vector<ClockTimer>& pendingToasts() {
  static auto* timers = new std::vector<ClockTimer>();  // lives until the process ends
  return *timers;
}

}  // namespace

// The list is shared by the process, so this drops the waiting toasts of every service and not
// just those of one.
void TemplateService::cancelPendingToasts() { pendingToasts().clear(); }

bool TemplateService::holdsRecording(const QString& fileId) const { return holds(holder_, fileId); }

// Marks the run as started, streams the answer, saves it, hands it to the holder and, if the view
// has gone, schedules a toast. The arguments are taken by value because the coroutine goes on
// after its caller's variables may have ended.
QCoro::Task<QJsonObject> TemplateService::processTemplateWithProvider(QPointer<QWidget> context, QString fileId,
                                                                      bool mediaAnalysisEnabled,
                                                                      StreamingStarted streamingStarted, Template tmpl) {
  // The holder may be a screen's that closes during the run: it is looked
  // at through holder_ at every step, never kept as a reference.
  if (holdsRecording(fileId)) holder_->startTemplateProcessing(tmpl.id, tmpl.title);

  QJsonObject result;
  try {
    // The template is passed as a copy since its id and title are needed again below; the callback
    // is moved because it is not.
    auto streamed = processTemplateStream(fileId, mediaAnalysisEnabled, std::move(streamingStarted), tmpl);
    result = co_await streamed;
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error processing template"), QString::fromUtf8(error.what()));
    // An exception becomes an ordinary failed result, so the steps below save and show it like any
    // other, and the run does not stay marked as in progress.
    result = failureResult(tmpl, QString::fromLatin1(kGenericFailure));
  }

  // Looked at once the answer is complete, not at the start. A view that exists but is hidden
  // counts as gone.
  const bool viewGone = context.isNull() || !context->isVisible();
  if (viewGone) logger().info(QStringLiteral("🔍 Bottom sheet was closed during template processing"));

  // The time in milliseconds keeps runs of one template apart: the id "notes" at 5000 ms gives
  // "template_notes_5000".
  const QString storedKey =
      QStringLiteral("template_") + tmpl.id + QLatin1Char('_') + QString::number(Clock::current().now().toMSecsSinceEpoch());
  // Failed results are saved as well. If saving returns false this is only logged, and the holder
  // still receives the result under the same key.
  auto saving = fileSystem_.saveTemplateOutput(fileId, storedKey, result);
  if (!co_await saving) logger().warning(QStringLiteral("⚠️ Failed to persist template response"));

  // Asked again because saving was another wait in which the user may have opened a different
  // recording. In that case only the saved copy has the result.
  if (holdsRecording(fileId)) {
    holder_->completeTemplateProcessing(tmpl.id, result, storedKey);
    const QString streamingKey = streamingKeyOf(tmpl.id);
    // Removes the growing text once the finished result is in place, so one answer does not appear
    // twice. The holder may have dropped it already, hence the test.
    if (holder_->postProcess().userPromptResponses.contains(streamingKey)) holder_->removeUserPromptResponse(streamingKey);
  }

  if (viewGone) {
    // The title comes from the result, with "Template" as the fallback when that entry is missing
    // or not a string.
    const QString title = result.value(QStringLiteral("promptTitle")).toString(QStringLiteral("Template"));
    showToastForTemplate(fileId, title, result.value(QStringLiteral("error")).toBool());
  }
  co_return result;
}

// Returns a result object for the failures it can foresee, such as no file, transcript or token,
// or an error status; what is thrown inside is left to the caller's catch. Nothing is sent until
// all of those checks have passed.
QCoro::Task<QJsonObject> TemplateService::processTemplateStream(QString fileId, bool mediaAnalysisEnabled,
                                                                StreamingStarted streamingStarted, Template tmpl) {
  logger().info(QStringLiteral("🤖 Processing template: %1 for file: %2").arg(tmpl.title, fileId));
  if (!holder_) co_return failureResult(tmpl, QStringLiteral("Unable to process template: File information not available."));
  // With no transcript function the fallback is the same text that signals a missing transcript,
  // so the next test handles both cases.
  const QString transcript = deps_.transcript ? deps_.transcript(*holder_) : QStringLiteral("No transcript available");
  // The absence of a transcript is reported by these two exact texts, not by an empty string.
  // Changing the wording where they are produced means changing it here, or the message itself
  // would be sent to the model as a transcript.
  if (transcript == QLatin1String("No transcript available") || transcript == QLatin1String("No transcript segments available")) {
    co_return failureResult(tmpl, QStringLiteral("Unable to process template: No transcript available."));
  }
  if (!holder_->file()) {
    co_return failureResult(tmpl, QStringLiteral("Unable to process template: File information not available."));
  }
  // A copy, because the holder may switch to another recording during the waits below while the
  // request must go on describing this one.
  const File file = *holder_->file();
  const QByteArray speakers = speakerMapJson(file);
  auto naming = outputLanguageName();
  const QString languageName = co_await naming;
  const QString prompt = preparePrompt(tmpl.prompt, transcript, speakers, languageName, isAudioFile(file));

  ApiClient& api = *deps_.apiClient;
  // Tested after the wait for the language, so it sees the token as it stands just before sending.
  // Without one the run ends with a clear message and no request.
  if (!api.token() || api.token()->isEmpty()) {
    logger().severe(QStringLiteral("❌ No auth token available for streaming request"));
    co_return failureResult(tmpl, QStringLiteral("Unable to process template: Authentication required."));
  }

  StreamingPost::Request request;
  request.path = QStringLiteral("/proxy/ai/completion");
  request.rawBody = requestBody(tmpl, prompt, file, mediaAnalysisEnabled);
  request.headers.insert("Content-Type", "application/json");
  request.idleTimeout = deps_.idleTimeout;
  StreamingPost post(api, std::move(request));

  // Stays 0 until headers arrive, which lets the code after the run tell a connection that never
  // answered from an error status. The handlers below capture these locals by reference; they live
  // in the coroutine's frame, which lasts until the run has ended.
  int status = 0;
  QString buffer;
  bool firstPiece = true;
  QObject::connect(&post, &StreamingPost::headersReceived, [&status](int code, const auto&) {
    status = code;
    if (code == 200) logger().info(QStringLiteral("✅ Template streaming started successfully"));
  });
  QObject::connect(&post, &StreamingPost::textReceived, [&](const QString& piece) {
    if (status != 200) return;  // an error body is only logged
    // Collected before the holder is checked, so the final answer is complete even if the user
    // looked at another recording for part of the time.
    buffer += piece;
    // The holder may show another recording by now: its results stay its own.
    if (!holdsRecording(fileId)) return;
    // Passes the whole text so far, not the new piece: after "Hel" and "lo" the holder is given
    // "Hel" and then "Hello".
    const QString key = holder_->streamTemplateResponse(tmpl.id, buffer, tmpl.title);
    if (!firstPiece) return;
    // Cleared only when a piece has reached the holder. The callback therefore runs at most once,
    // with a key that exists, and not at all if the recording was never on show during the stream.
    firstPiece = false;
    logger().info(QStringLiteral("🌊 First chunk received, streaming ID: ") + key);
    if (streamingStarted) streamingStarted(key);
  });
  auto running = post.run();
  const StreamingPost::Outcome outcome = co_await running;

  // An error status is judged before the outcome, so a 500 is reported with its code. A status of
  // 0 falls through to the outcome test.
  if (status != 0 && status != 200) {
    logger().warning(QStringLiteral("⚠️ Failed to process template: %1").arg(status));
    co_return failureResult(tmpl, QStringLiteral("Error: Failed to process template (code %1).").arg(status));
  }
  // A stream that breaks off after a 200 ends here too; the text collected so far is discarded and
  // not stored as if it were complete.
  if (!outcome.ok()) {
    logger().severe(QStringLiteral("❌ Error processing template"), outcome.message);
    co_return failureResult(tmpl, QString::fromLatin1(kGenericFailure));
  }
  // Citations are cleaned only now, on the full text; the pieces shown during the stream were
  // passed on as they came.
  const Answer answer = readAnswer(buffer);
  if (answer.failed) co_return failureResult(tmpl, answer.text);
  // Has no "error" entry, and readers take its absence as success.
  co_return QJsonObject{{QStringLiteral("promptTitle"), tmpl.title},
                        {QStringLiteral("promptText"), tmpl.prompt},
                        {QStringLiteral("responseText"), answer.text},
                        {QStringLiteral("timestamp"), now()}};
}

// Uses the supplied language function if there is one, otherwise the shared lookup. If either
// throws, the run goes on in English, since a missing setting is no reason to lose the answer.
QCoro::Task<QString> TemplateService::outputLanguageName() {
  QString code = QStringLiteral("en");
  try {
    if (deps_.outputLanguage) {
      auto fetching = deps_.outputLanguage();
      code = co_await fetching;
    } else {
      auto fetching = OutputLanguageUtils::getOutputLanguageWithFallback({}, nullptr);
      code = co_await fetching;
    }
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("⚠️ Failed to get output language, using en: ") + QString::fromUtf8(error.what()));
    code = QStringLiteral("en");
  }
  co_return OutputLanguageUtils::getLanguageName(code);
}

// Schedules the message and returns at once. Whether it is shown is decided when the delay is
// over, from the state at that moment.
void TemplateService::showToastForTemplate(const QString& fileId, const QString& title, bool isError) {
  logger().info(QStringLiteral("🍞 Attempting to show toast for %1 template: %2")
                    .arg(isError ? QStringLiteral("error in") : QStringLiteral("completed"), title));
  std::vector<ClockTimer>& timers = pendingToasts();
  // Timers that have fired are cleared out here, so the list does not grow with each run.
  std::erase_if(timers, [](const ClockTimer& timer) { return !timer.isActive(); });
  // Copies only: the service that offers the toast may be gone when it fires.
  timers.push_back(Clock::current().singleShot(
      deps_.toastDelay, [holder = holder_, rootContext = deps_.rootContext, library = QPointer<LibraryProvider>(deps_.library),
                         fileId, title, isError] {
        // Looked up when the timer fires, because the screen that was open when it was set may
        // have closed. With no widget to attach to, the toast is dropped.
        QWidget* context = rootContext ? rootContext() : AppNavigator::currentContext();
        if (!context) return;
        // If the holder shows this recording by now, the result is already within the user's view
        // and a toast would only repeat it.
        if (holds(holder, fileId)) {
          logger().info(QStringLiteral("ℹ️ User is already viewing this file, not showing toast"));
          return;
        }
        ToastOptions options;
        options.isError = isError;
        options.durationMs = 4000;
        options.actionLabel = QStringLiteral("View");
        // Holds a weak library pointer and the id, as the toast stays up for four seconds and may
        // be pressed after the library has gone.
        options.onActionPressed = [library, fileId] { navigateToTemplateResponse(library, fileId); };
        showToast(context,
                  isError ? QStringLiteral("Error processing \"%1\"").arg(title)
                          : QStringLiteral("Template \"%1\" complete").arg(title),
                  options);
      }));
}

// Only selects the recording in the library; it does not pick out the new result within it. If the
// library is gone, the press is logged and has no other effect.
void TemplateService::navigateToTemplateResponse(const QPointer<LibraryProvider>& library, const QString& fileId) {
  logger().info(QStringLiteral("📱 Navigating to template response for file: ") + fileId);
  if (!library) {
    logger().severe(QStringLiteral("❌ Error navigating to template response"), QStringLiteral("no library state holder"));
    return;
  }
  library->setSelectedFileId(fileId);
}

}  // namespace app
