/*
 * Turns a compile-time table of UTF-16 literals, plus one text resource per row, into a list of
 * Template records that callers receive by value. The first getTemplates() call makes catalogue()
 * register the resource, walk kEntries in order and fetch each row's prompt through promptOf().
 * The finished list stays in a function-local static, so later calls read no resource.
 * Registration has to come before the first read. Its function stands outside the namespace
 * because Q_INIT_RESOURCE declares an external function and does not work inside one.
 */
#include "features/templates/TemplatesData.h"

#include <QFile>

#include <array>

// Resources of a shared library are registered only when asked for by name.
static void registerTemplatePrompts() { Q_INIT_RESOURCE(template_prompts); }

namespace app {
namespace {

// Plain pointers to literals let the whole table be constexpr. Rows are filled by position, and
// id, title and description share a type, so two swapped texts would still compile. The array size
// is written out: a 63rd row does not compile until 62 is raised, and raising it without adding a
// row leaves a last entry of null pointers.
struct Entry {
  // Doubles as the base name of the prompt resource, so a renamed id needs its .txt file renamed
  // with it.
  const char16_t* id;
  const char16_t* title;
  const char16_t* description;
  bool featured;
  // Null, not an empty literal, stands for none: the loader tests the pointer, so u"" would yield
  // a list with one empty tag.
  const char16_t* intent;  // the one intent tag, or none
};

// clang-format off
constexpr std::array<Entry, 62> kEntries{{
    {u"general-notes", u"AI Notes", u"Capture key points from recordings", true, nullptr},
    {u"meeting-minutes", u"Meeting Minutes", u"Generate concise meeting minutes", true, nullptr},
    {u"paraphrase", u"Paraphrase", u"Rewrite the conversation in clear, fluent prose", false, nullptr},
    {u"followup-email", u"Follow-up Email", u"Draft a follow-up email after a meeting", false, nullptr},
    {u"tldw", u"TL;DW", u"Get the gist in a sentence or two", false, nullptr},
    {u"lecture-notes", u"Lecture Notes", u"Comprehensive study notes from lectures", true, nullptr},
    {u"general-analysis", u"Analysis (General)", u"Provide a comprehensive content analysis", true, nullptr},
    {u"long-summary", u"Summary (Long)", u"Provide a detailed content summary", true, nullptr},
    {u"sales-call", u"Sales Interaction", u"Summarize needs, objections and next steps of a sales call", false, nullptr},
    {u"action-items", u"Meeting Action Items", u"Identify and list all action items", true, nullptr},
    {u"speaker-analytics", u"Speaker Contributions", u"See what each speaker contributed", false, nullptr},
    {u"education-summary", u"Educational Content", u"Summarize educational content for learners", false, nullptr},
    {u"customer-feedback", u"Customer Feedback", u"Organize praise, complaints and requests from customers", false, nullptr},
    {u"customer-discovery", u"Customer Discovery Call", u"Capture what you learned in a discovery call", false, nullptr},
    {u"project-meeting", u"Project Meeting", u"Summarize progress, risks and next steps of a project", false, nullptr},
    {u"product-demo", u"Product Demo", u"Recap the features shown and the audience's reactions", false, nullptr},
    {u"strategy-session", u"Strategy Session", u"Record goals, options and the chosen direction", false, nullptr},
    {u"sop-template", u"Standard Operating Procedure (SOP)", u"Create a structured SOP from meetings", true, nullptr},
    {u"client-presentation", u"Client Presentation", u"Recap a presentation and the client's feedback", false, nullptr},
    {u"academic-session", u"Academic Session", u"Summarize arguments, evidence and debate of a seminar", false, nullptr},
    {u"interview-analysis", u"Analysis (Interview)", u"Evaluate interviews for various purposes", false, u"interview-recorder"},
    {u"team-retrospective", u"Team Retrospective", u"Capture what went well and what to improve", false, nullptr},
    {u"client-onboarding", u"Client Onboarding Session", u"Collect scope, requirements and next steps of onboarding", false, nullptr},
    {u"healthcare-consultation", u"Healthcare Consultation", u"Capture key points from medical consultations", false, u"ai-clinical-notes-generator"},
    {u"financial-planning", u"Financial Planning Meeting", u"Summarize goals, recommendations and decisions on finances", false, nullptr},
    {u"therapeutic-session", u"Therapeutic Session", u"Summarize themes and interventions of a therapy session", false, nullptr},
    {u"public-meeting", u"Public Meeting", u"Record agenda items, comments and votes of a public meeting", false, nullptr},
    {u"legal-proceedings", u"Legal Proceedings", u"Summarize arguments, testimony and rulings", false, nullptr},
    {u"scientific-session", u"Scientific Session", u"Summarize methods, results and discussion of research", false, nullptr},
    {u"brainstorming-session", u"Brainstorming Session", u"Organize every idea from a brainstorm", false, nullptr},
    {u"negotiation-meeting", u"Negotiation Meeting", u"Track offers, concessions and agreements", false, nullptr},
    {u"executive-briefing", u"Executive Briefing", u"Boil a discussion down for executives", false, nullptr},
    {u"training-session", u"Training Session", u"Turn a training into a reference guide", false, nullptr},
    {u"customer-support", u"Customer Support Interaction", u"Summarize a support case and its resolution", false, nullptr},
    {u"healthcare-documentation", u"Healthcare Documentation", u"Create clinical documentation from an encounter", false, nullptr},
    {u"author-interaction", u"Author Interaction", u"Capture an author's insights and answers", false, nullptr},
    {u"event-summary", u"Event", u"Recap the sessions and highlights of an event", false, nullptr},
    {u"project-planning", u"Project Planning", u"Turn a planning meeting into a project plan", false, nullptr},
    {u"status-update", u"Status Update", u"Write a short, scannable status update", false, nullptr},
    {u"board-meeting", u"Board Meeting", u"Create formal minutes of a board meeting", false, nullptr},
    {u"chapter-summary", u"Chapter Summary", u"Summarize a chapter and its sub-chapters", false, nullptr},
    {u"vc-pitch-analysis", u"Analysis (VC Pitch)", u"Evaluate a startup pitch as an investor", false, nullptr},
    {u"vc-portfolio-review", u"VC Portfolio Company Review", u"Review the health of a portfolio company", false, nullptr},
    {u"client-needs-assessment", u"Client Needs Assessment", u"Assess a client's goals, requirements and constraints", false, nullptr},
    {u"miller-heiman-blue-sheet", u"Miller Heiman Blue Sheet", u"Analyze sales opportunities using Miller Heiman", false, nullptr},
    {u"soap-notes", u"SOAP Notes", u"Write SOAP notes from a clinical session", false, nullptr},
    {u"progress-note", u"Progress Note", u"Write a clinical progress note", false, nullptr},
    {u"treatment-plan", u"Treatment Plan", u"Draft a treatment plan with measurable goals", false, nullptr},
    {u"group-note", u"Group Note", u"Document a group therapy session", false, nullptr},
    {u"couples-therapy-note", u"Couples Therapy Note", u"Document a couples therapy session", false, nullptr},
    {u"intake-assessment", u"Intake Assessment", u"Complete an intake assessment from a first session", false, nullptr},
    {u"discharge-summary", u"Discharge Summary", u"Summarize treatment at discharge", false, nullptr},
    {u"family-therapy-note", u"Family Therapy Note", u"Document a family therapy session", false, nullptr},
    {u"emdr-note", u"EMDR Note", u"Document an EMDR session", false, nullptr},
    {u"marketing-blog-post", u"Marketing (Blog Post)", u"Turn a recording into a blog post", false, nullptr},
    {u"marketing-webinar-worksheet", u"Marketing (Webinar Worksheet)", u"Create a worksheet for webinar attendees", false, nullptr},
    {u"consulting-swot-analysis", u"SWOT Analysis", u"Perform a SWOT analysis", false, nullptr},
    {u"consulting-change-management-plan", u"Change Management Plan", u"Plan how to lead a change", false, nullptr},
    {u"project-status-report", u"Project Status Report", u"Write a status report for stakeholders", false, nullptr},
    {u"study-guide", u"Study Guide", u"Create a study guide for exam preparation", false, nullptr},
    {u"research-paper-outline", u"Research Paper Outline", u"Outline a research paper from a discussion", false, nullptr},
    {u"presentation-summary", u"Presentation Summary", u"Summarize a presentation's key message", false, nullptr},
}};
// clang-format on

QString promptOf(const QString& id) {
  // The id goes into the path unchanged: "tldw" opens ":/template-prompts/tldw.txt".
  QFile file(QStringLiteral(":/template-prompts/") + id + QStringLiteral(".txt"));
  // The resource is part of the build; a missing prompt fails the catalogue test.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // Opened without the Text flag, so line endings reach the prompt as they are stored. The QFile
  // closes itself when it goes out of scope.
  return QString::fromUtf8(file.readAll());
}

// Read once; every call hands out copies.
const QList<Template>& catalogue() {
  // The lambda runs once, on the first call, and the language makes threads that arrive meanwhile
  // wait for it. Whatever it builds is kept until the program ends, so a prompt that could not be
  // read then stays empty and is not tried again.
  static const QList<Template> templates = [] {
    // Must precede the loop: with the resource unregistered, promptOf() would find no file and
    // return a null string for the rows.
    registerTemplatePrompts();
    QList<Template> out;
    // One allocation for the 62 records; the cast turns the array's size_t into a signed count.
    out.reserve(int(kEntries.size()));
    // Table order becomes list order, so moving a row moves the template for every caller.
    for (const Entry& entry : kEntries) {
      Template t;
      // fromUtf16() reads up to the terminating zero and copies the text, so the record does not
      // point into the table.
      t.id = QString::fromUtf16(entry.id);
      t.title = QString::fromUtf16(entry.title);
      t.description = QString::fromUtf16(entry.description);
      t.featured = entry.featured;
      // Rows without a tag keep the intents a new Template starts with. "interview-analysis" gets
      // a list of one, "interview-recorder".
      if (entry.intent) t.intents = QStringList{QString::fromUtf16(entry.intent)};
      // Needs t.id, so it has to stay below the line that sets it.
      t.prompt = promptOf(t.id);
      t.isCustom = false;
      // The record is moved, not copied; t is made anew on each pass, so nothing reads it
      // afterwards.
      out.append(std::move(t));
    }
    return out;
  }();
  // A reference to the one shared list; const keeps callers within this file from altering it for
  // everyone.
  return templates;
}

}  // namespace

// Gives each caller a list it may sort, filter or edit without changing what the next caller gets.
QList<Template> TemplatesData::getTemplates() {
  QList<Template> copy = catalogue();
  // Copying a QList only shares its storage and raises a reference count. detach() makes the
  // separate storage now, copying the 62 records, rather than at the caller's first write. The
  // QStrings inside still share their text until one is modified.
  copy.detach();
  return copy;
}

}  // namespace app
