/*
 * Checks the built-in template catalogue and the conversion of a Template to and from JSON. The
 * order of the catalogue is part of what is tested: some checks use fixed indexes, and the
 * expected prompt style depends on a template's one-based number. Inserting, removing or moving an
 * entry therefore means revising the count, the indexes and the style ranges together. The record
 * tests build their own JSON or take a catalogue entry through a round trip.
 */
#include "features/templates/Template.h"
#include "features/templates/TemplatesData.h"

#include "services/models/JsonReadError.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using app::Template;
using app::TemplatesData;

// Gives the one-based position of the first match, or 0 if the id is absent. Callers subtract 1 to
// index the list, so an id they pass must exist, or the index would be -1.
int numberOf(const QList<Template>& all, const QString& id) {
  for (int i = 0; i < all.size(); ++i) {
    if (all[i].id == id) return i + 1;
  }
  return 0;
}

TEST(TemplateCatalogue, HoldsSixtyTwoUniqueBuiltInsInOrder) {
  const QList<Template> all = TemplatesData::getTemplates();
  // An assertion, because the fixed indexes further down need the full list.
  ASSERT_EQ(all.size(), 62);
  QSet<QString> ids;
  for (const Template& t : all) {
    ids.insert(t.id);
    EXPECT_FALSE(t.isCustom) << t.id.toStdString();
    // Tests that the optional is unset, which differs from holding an empty string.
    EXPECT_FALSE(t.systemPrompt) << t.id.toStdString();
    EXPECT_FALSE(t.title.isEmpty()) << t.id.toStdString();
    EXPECT_FALSE(t.description.isEmpty()) << t.id.toStdString();
    // The lower bound is met exactly by "chapter-summary", whose prompt is checked below to be 143
    // characters long.
    EXPECT_GE(t.prompt.size(), 143) << t.id.toStdString();
    EXPECT_LE(t.prompt.size(), 2400) << t.id.toStdString();
  }
  // A set drops repeated ids, so 62 entries here mean that none occurs twice.
  EXPECT_EQ(ids.size(), 62);
  EXPECT_EQ(all.first().id, "general-notes");
  EXPECT_EQ(all.first().title, "AI Notes");
  // Index 17 is number 18, the one entry among the first 39 that has a single-line prompt in the
  // style test.
  EXPECT_EQ(all[17].id, "sop-template");
  EXPECT_EQ(all.last().id, "presentation-summary");
  EXPECT_EQ(all.last().title, "Presentation Summary");

  // Collected in catalogue order, so the comparison fails if a featured entry moves past another
  // as well as when a flag changes.
  QStringList featured;
  for (const Template& t : all) {
    if (t.featured) featured << t.id;
  }
  EXPECT_EQ(featured, (QStringList{"general-notes", "meeting-minutes", "lecture-notes", "general-analysis",
                                   "long-summary", "action-items", "sop-template"}));

  QStringList tagged;
  for (const Template& t : all) {
    if (t.intents) tagged << t.id + "=" + t.intents->join(",");
  }
  EXPECT_EQ(tagged, (QStringList{"interview-analysis=interview-recorder",
                                 "healthcare-consultation=ai-clinical-notes-generator"}));
}

TEST(TemplateCatalogue, EachPromptIsInTheStyleOfItsNumber) {
  const QList<Template> all = TemplatesData::getTemplates();
  for (int i = 0; i < all.size(); ++i) {
    const int n = i + 1;
    const Template& t = all[i];
    // Numbers 1 to 39 without 18, plus 45 and 46, give 40 multi-line prompts. The other 22 are
    // single-line: 18, 40 to 44, and 47 to 62.
    const bool multiLine = (n <= 39 && n != 18) || n == 45 || n == 46;
    const std::string name = std::to_string(n) + " " + t.id.toStdString();
    if (multiLine) {
      EXPECT_TRUE(t.prompt.contains("\n\n")) << name;
      // section('\n', 0, 0) is the first line alone, so the word has to appear in the opening
      // sentence and not just further down.
      EXPECT_TRUE(t.prompt.section('\n', 0, 0).contains("transcript")) << name;
      // Looks for a numbered item or a table row at the start of a line.
      EXPECT_TRUE(t.prompt.contains("\n1") || t.prompt.contains("\n| ")) << name;
    } else {
      EXPECT_FALSE(t.prompt.contains('\n')) << name;
      // "chapter-summary" is on one line but has no numbered sections; its complete text is
      // compared in the next test.
      if (t.id != "chapter-summary") EXPECT_TRUE(t.prompt.contains("Include the following sections: 1) ")) << name;
    }
  }
  // The roles some prompts ask for instead of names.
  const QList<Template> again = TemplatesData::getTemplates();
  EXPECT_TRUE(all[numberOf(all, "healthcare-consultation") - 1].prompt.contains("\"Doctor\" and \"Patient\""));
  EXPECT_TRUE(all[numberOf(all, "therapeutic-session") - 1].prompt.contains("'Therapist' and 'Client'"));
  for (const char* id : {"legal-proceedings", "brainstorming-session", "negotiation-meeting", "executive-briefing",
                         "event-summary", "project-planning", "status-update"}) {
    EXPECT_TRUE(all[numberOf(all, id) - 1].prompt.contains("roles")) << id;
  }
}

TEST(TemplateCatalogue, QuotedPromptsAreWordForWord) {
  const QList<Template> all = TemplatesData::getTemplates();
  const auto prompt = [&](const char* id) { return all[numberOf(all, id) - 1].prompt; };
  // These two entries share one prompt, so a change to either has to be made to both.
  EXPECT_EQ(prompt("general-notes"), prompt("long-summary"));
  EXPECT_TRUE(prompt("general-notes").startsWith("Create a comprehensive summary of this transcript. Your summary should:\n\n1. Begin"));
  EXPECT_EQ(prompt("chapter-summary"),
            "Summarize this chapter. List key details from each sub-chapter, using headlines for overviews and "
            "detailed descriptions for paragraph essences.");
  EXPECT_EQ(prompt("chapter-summary").size(), 143);
  EXPECT_EQ(prompt("sop-template"),
            "Transform this transcript into a Standard Operating Procedure (SOP) template. Include the following "
            "sections: 1) Purpose and Scope, 2) Definitions and Acronyms, 3) Responsibilities, 4) Equipment and "
            "Materials, 5) Procedure (step-by-step instructions), 6) Quality Control and Assurance, 7) Safety "
            "Considerations, 8) References, and 9) Revision History. Ensure the procedure is clear, concise, and easy "
            "to follow.");
  EXPECT_EQ(prompt("tldw"),
            "Summarize this transcript in a TL;DW (Too Long; Didn't Watch) format. Your summary should:\n\n1. Capture "
            "the essence of the content in 1-2 sentences.\n2. Highlight the most critical points or takeaways.\n3. Use "
            "very concise and straightforward language.\n4. Avoid any unnecessary details or elaborations.\n\nEnsure "
            "your summary is extremely brief but still conveys the main message of the transcript.");
  // For longer prompts only the ending is compared, which catches text that was cut off.
  EXPECT_TRUE(prompt("action-items").endsWith("note it as \"Not specified\" in the relevant field."));
  EXPECT_TRUE(prompt("miller-heiman-blue-sheet").endsWith("recommended next steps."));
}

TEST(TemplateCatalogue, EveryCallGivesNewRecords) {
  QList<Template> first = TemplatesData::getTemplates();
  const QList<Template> second = TemplatesData::getTemplates();
  EXPECT_EQ(first, second);
  // Changes one list by editing a record and removing another. Neither the list fetched earlier
  // nor a new one may show it, so callers can modify their copy freely.
  first[0].title = "Changed";
  first.removeLast();
  EXPECT_EQ(second.size(), 62);
  EXPECT_EQ(second[0].title, "AI Notes");
  EXPECT_EQ(TemplatesData::getTemplates()[0].title, "AI Notes");
}

TEST(TemplateRecord, FromJsonDefaultsAndChecks) {
  // Just id, title and prompt are required. isCustom defaults to true, the opposite of the
  // built-in entries, so a record without the key counts as personal.
  const Template bare = Template::fromJson(QJsonObject{{"id", "x"}, {"title", "X"}, {"prompt", "Do it"}});
  EXPECT_EQ(bare.description, "");
  EXPECT_FALSE(bare.featured);
  EXPECT_FALSE(bare.intents);
  EXPECT_FALSE(bare.systemPrompt);
  EXPECT_TRUE(bare.isCustom);

  // For these optional fields a JSON null has the same effect as a missing key.
  const Template nulls = Template::fromJson(QJsonObject{{"id", "x"}, {"title", "X"}, {"prompt", "Do it"},
                                                        {"description", QJsonValue()}, {"featured", QJsonValue()},
                                                        {"isCustom", QJsonValue()}, {"intents", QJsonValue()}});
  EXPECT_EQ(nulls, bare);

  // Intents that are not an array are dropped without an error, unlike a wrong type in a required
  // field.
  EXPECT_FALSE(Template::fromJson(QJsonObject{{"id", "x"}, {"title", "X"}, {"prompt", "p"}, {"intents", "a"}}).intents);
  // Numbers inside the array are turned into text: 1 becomes "1" and 2.5 becomes "2.5".
  EXPECT_EQ(*Template::fromJson(QJsonObject{{"id", "x"}, {"title", "X"}, {"prompt", "p"}, {"intents", QJsonArray{1, 2.5}}})
                 .intents,
            (QStringList{"1", "2.5"}));
  const Template full = Template::fromJson(QJsonObject{{"id", "x"}, {"title", "X"}, {"prompt", "p"}, {"systemPrompt", "s"},
                                                       {"isCustom", false}, {"featured", true}});
  EXPECT_EQ(full.systemPrompt, "s");
  EXPECT_FALSE(full.isCustom);
  EXPECT_TRUE(full.featured);

  // In order: id missing, id a number, prompt missing, title null. A required field gets no
  // default, so null fails just as a missing key does.
  for (const QJsonObject& broken : {QJsonObject{{"title", "X"}, {"prompt", "p"}}, QJsonObject{{"id", 3}, {"title", "X"}, {"prompt", "p"}},
                                    QJsonObject{{"id", "x"}, {"title", "X"}}, QJsonObject{{"id", "x"}, {"title", QJsonValue()}, {"prompt", "p"}}}) {
    EXPECT_THROW(Template::fromJson(broken), app::JsonReadError);
  }
}

TEST(TemplateRecord, ToJsonWritesEveryKeyWithNulls) {
  const QList<Template> all = TemplatesData::getTemplates();
  const QJsonObject plain = all[0].toJson();
  // All eight keys are written, and unset optionals appear as null instead of being left out.
  // fromJson reads such a null as unset, which lets a record survive the round trip.
  EXPECT_EQ(plain.keys().size(), 8);
  EXPECT_EQ(plain.value("isCustom"), QJsonValue(false));
  EXPECT_TRUE(plain.value("intents").isNull());
  EXPECT_TRUE(plain.value("systemPrompt").isNull());
  EXPECT_EQ(plain.value("featured"), QJsonValue(true));
  // Index 20 is "interview-analysis", one of the two entries with intents, so the array form is
  // covered as well as the null one.
  const QJsonObject tagged = all[20].toJson();
  EXPECT_EQ(tagged.value("intents"), QJsonValue(QJsonArray{"interview-recorder"}));
  // A round trip keeps the record.
  EXPECT_EQ(Template::fromJson(all[20].toJson()), all[20]);
}

}  // namespace
