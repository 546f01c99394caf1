#include "features/ai_text/MarkdownConverter.h"

#include "features/ai_text/AnswerLinks.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace app::MarkdownConverter {
namespace {

// Raw HTML reaches the renderer only as the line breaks rawHtmlAsText
// writes: every other tag is text by then.
constexpr int kOptions = CMARK_OPT_HARDBREAKS | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE | CMARK_OPT_VALIDATE_UTF8 |
                         CMARK_OPT_GITHUB_PRE_LANG;

// The short codes models actually write; others stay as typed.
const QHash<QString, QString>& emojiTable() {
  static const QHash<QString, QString> table{
      {"smile", "😄"},          {"smiley", "😃"},     {"grin", "😁"},          {"laughing", "😆"},
      {"wink", "😉"},           {"blush", "😊"},      {"thinking", "🤔"},      {"+1", "👍"},
      {"thumbsup", "👍"},       {"-1", "👎"},         {"thumbsdown", "👎"},    {"clap", "👏"},
      {"wave", "👋"},           {"pray", "🙏"},       {"muscle", "💪"},        {"eyes", "👀"},
      {"heart", "❤️"},          {"fire", "🔥"},       {"star", "⭐"},          {"sparkles", "✨"},
      {"tada", "🎉"},           {"rocket", "🚀"},     {"bulb", "💡"},          {"memo", "📝"},
      {"pushpin", "📌"},        {"calendar", "📅"},   {"clock", "🕒"},         {"warning", "⚠️"},
      {"x", "❌"},              {"white_check_mark", "✅"}, {"heavy_check_mark", "✔️"},
      {"question", "❓"},       {"exclamation", "❗"}, {"chart_with_upwards_trend", "📈"},
      {"link", "🔗"},           {"mag", "🔍"},        {"lock", "🔒"},          {"key", "🔑"},
      {"point_right", "👉"},    {"arrow_right", "➡️"}, {"100", "💯"},         {"video_camera", "📹"},
      {"microphone", "🎤"},     {"speech_balloon", "💬"}, {"books", "📚"},     {"dart", "🎯"},
  };
  return table;
}

void ensureExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// Short codes only in text nodes: code spans, code blocks and URLs keep theirs.
void replaceShortCodes(cmark_node* root) {
  static const QRegularExpression code(QStringLiteral(R"(:([a-z0-9_+\-]+):)"));
  cmark_iter* iter = cmark_iter_new(root);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_TEXT) continue;
    const QString text = QString::fromUtf8(cmark_node_get_literal(node));
    if (!text.contains(u':')) continue;
    bool changed = false;
    const QString out = AnswerLinks::replaceEach(text, code, [&changed](const QRegularExpressionMatch& m) {
      const auto found = emojiTable().constFind(m.captured(1));
      if (found == emojiTable().constEnd()) return m.captured(0);
      changed = true;
      return *found;
    });
    if (!changed) continue;
    cmark_node_set_literal(node, out.toUtf8().constData());
  }
  cmark_iter_free(iter);
}

cmark_node* textNode(const char* literal) {
  cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(text, literal);
  return text;
}

// Raw HTML in AI-written text is shown as typed, so no tag of it reaches the
// renderer (no picture, no style sheet, nothing that reads a file); a line
// break tag still breaks the line, as models write it in table cells.
// `blockLines`: where each top-level block of HTML stood, for the paragraph
// put in its place (a new node has no lines).
void rawHtmlAsText(cmark_node* root, QHash<cmark_node*, std::pair<int, int>>* blockLines) {
  static const QRegularExpression lineBreak(QStringLiteral(R"(^<br\s*/?>$)"),
                                            QRegularExpression::CaseInsensitiveOption);
  std::vector<cmark_node*> raw;
  cmark_iter* iter = cmark_iter_new(root);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(node);
    if (event == CMARK_EVENT_ENTER && (type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK)) {
      raw.push_back(node);
    }
  }
  cmark_iter_free(iter);
  for (cmark_node* node : raw) {
    const char* literal = cmark_node_get_literal(node);
    const QByteArray html = literal ? QByteArray(literal) : QByteArray();
    cmark_node* replacement = nullptr;
    if (cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE) {
      if (lineBreak.match(QString::fromUtf8(html).trimmed()).hasMatch()) {
        // Kept as the one tag of our own (a table cell holds no break node).
        cmark_node_set_literal(node, "<br />");
        continue;
      }
      replacement = textNode(html.constData());
    } else {
      // A block of HTML becomes a paragraph of its lines.
      replacement = cmark_node_new(CMARK_NODE_PARAGRAPH);
      const QList<QByteArray> lines = html.trimmed().split('\n');
      for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cmark_node_append_child(replacement, cmark_node_new(CMARK_NODE_LINEBREAK));
        cmark_node_append_child(replacement, textNode(lines[i].constData()));
      }
    }
    // Where the replacement cannot stand, the HTML goes.
    if (!cmark_node_replace(node, replacement)) {
      cmark_node_free(replacement);
    } else if (cmark_node_parent(replacement) == root) {
      blockLines->insert(replacement, {cmark_node_get_start_line(node), cmark_node_get_end_line(node)});
    }
    cmark_node_free(node);
  }
}

// A soft break after every `limit` characters of a run without a space,
// never inside a surrogate pair or before a combining mark.
QString breakLongRuns(const QString& text, int limit) {
  QString out;
  int run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isSpace() || c == QChar(kSoftBreak)) {
      run = 0;
    } else {
      if (run >= limit && !c.isLowSurrogate() && !c.isMark()) {
        if (out.isEmpty()) out = text.left(i);
        out += QChar(kSoftBreak);
        run = 0;
      }
      ++run;
    }
    if (!out.isEmpty()) out += c;
  }
  return out.isEmpty() ? text : out;
}

void breakLongWords(cmark_node* root, int limit) {
  cmark_iter* iter = cmark_iter_new(root);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(node);
    if (event != CMARK_EVENT_ENTER || (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE)) continue;
    const char* literal = cmark_node_get_literal(node);
    if (!literal || std::strlen(literal) <= size_t(limit)) continue;
    const QString text = QString::fromUtf8(literal);
    const QString broken = breakLongRuns(text, limit);
    if (broken.size() != text.size()) cmark_node_set_literal(node, broken.toUtf8().constData());
  }
  cmark_iter_free(iter);
}

QString slug(const QString& headingHtml) {
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  static const QRegularExpression drop(QStringLiteral(R"([^\w\- ])"), QRegularExpression::UseUnicodePropertiesOption);
  QString text = headingHtml;
  text.remove(tags);
  text = text.toLower().remove(drop).trimmed();
  text.replace(u' ', u'-');
  return text;
}

// Heading ids as the web renderer writes them; `taken` and `slugs` get this HTML's.
QString addHeadingIds(const QString& html, HeadingIds& ids, QStringList* taken = nullptr, QStringList* slugs = nullptr) {
  static const QRegularExpression heading(QStringLiteral(R"(<h([1-6])>(.*?)</h\1>)"));
  if (!html.contains(QLatin1String("<h"))) return html;
  return AnswerLinks::replaceEach(html, heading, [&ids, taken, slugs](const QRegularExpressionMatch& m) {
    const QString base = slug(m.captured(2));
    const QString id = ids.give(base);
    if (taken) taken->append(id);
    if (slugs) slugs->append(base);
    return QStringLiteral("<h%1 id=\"%2\"><a name=\"%2\"></a>%3</h%1>").arg(m.captured(1), id, m.captured(2));
  });
}

// Qt reads an unknown <section> as inline: the space after its tag lands in
// the block before (an empty bullet after a list). A <div> is a block to Qt
// and to the copy formatter alike.
QString footnotesAsDiv(QString html) {
  static const QRegularExpression open(QStringLiteral(R"(<section class="footnotes"[^>]*>\n?)"));
  const qsizetype at = html.indexOf(open);
  if (at < 0) return html;
  html.replace(open, QStringLiteral("<div class=\"footnotes\">"));
  const qsizetype close = html.lastIndexOf(QLatin1String("</section>"));
  if (close >= 0) html.replace(close, 10, QStringLiteral("</div>"));
  return html;
}

// "> [!NOTE]" opens an alert: the marker becomes its title.
QString addAlertTitles(const QString& html) {
  if (!html.contains(QLatin1String("[!"))) return html;
  static const QRegularExpression alert(
      QStringLiteral(R"(<blockquote>\n<p>\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\](<br />)?\n?)"));
  return AnswerLinks::replaceEach(html, alert, [](const QRegularExpressionMatch& m) {
    const QString kind = m.captured(1);
    return QStringLiteral("<blockquote class=\"alert alert-%1\">\n<p><strong>%2</strong><br />\n")
        .arg(kind.toLower(), kind.left(1) + kind.mid(1).toLower());
  });
}

// One parse with the dialect's extensions and the short codes filled in.
struct Parsed {
  std::unique_ptr<cmark_parser, ParserDeleter> parser;
  std::unique_ptr<cmark_node, NodeDeleter> root;
  QHash<cmark_node*, std::pair<int, int>> htmlBlockLines;

  explicit Parsed(const QString& markdown, int breakWordsAfter = 0) : parser(cmark_parser_new(kOptions)) {
    ensureExtensions();
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"}) {
      if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
        cmark_parser_attach_syntax_extension(parser.get(), ext);
      }
    }
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser.get(), bytes.constData(), size_t(bytes.size()));
    root.reset(cmark_parser_finish(parser.get()));
    if (!root) return;
    rawHtmlAsText(root.get(), &htmlBlockLines);
    replaceShortCodes(root.get());
    if (breakWordsAfter > 0) breakLongWords(root.get(), breakWordsAfter);
  }

  QString render(cmark_node* node) const {
    char* rendered = cmark_render_html(node, kOptions, cmark_parser_get_syntax_extensions(parser.get()));
    QString html = QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);
    return html;
  }
};

}  // namespace

QString fixMissingParagraphBreaks(const QString& text) {
  if (text.isEmpty()) return text;
  static const QRegularExpression missing(QStringLiteral(R"(([a-z])([.!?:])((?:\[[^\]]*\]\([^)]*\))*)([A-Z]))"));
  return AnswerLinks::replaceEach(text, missing, [](const QRegularExpressionMatch& m) {
    return m.captured(1) + m.captured(2) + m.captured(3) + QStringLiteral("\n\n") + m.captured(4);
  });
}

int HeadingIds::firstToTry(const QString& slug) const {
  const auto found = next_.constFind(slug);
  if (found != next_.constEnd()) return *found;
  return before_ ? before_->firstToTry(slug) : 0;
}

QString HeadingIds::give(const QString& slug) {
  int n = firstToTry(slug);
  const auto idOf = [&slug](int number) { return number == 0 ? slug : slug + u'-' + QString::number(number); };
  QString id = idOf(n);
  while (contains(id)) id = idOf(++n);
  next_.insert(slug, n + 1);
  given_.insert(id);
  return id;
}

void HeadingIds::keep(const QString& slug, const QString& id) {
  given_.insert(id);
  // Every number below the one it took was given out before it.
  const int n = id == slug ? 0 : id.mid(slug.size() + 1).toInt();
  next_.insert(slug, std::max(next_.value(slug, 0), n + 1));
}

void HeadingIds::clear() {
  given_.clear();
  next_.clear();
}

QString toHtml(const QString& markdown) {
  const Parsed parsed(markdown);
  if (!parsed.root) return {};
  HeadingIds headingIds;
  return footnotesAsDiv(addAlertTitles(addHeadingIds(parsed.render(parsed.root.get()), headingIds)));
}

QList<HtmlBlock> toHtmlBlocks(const QString& markdown, const HeadingIds& usedHeadingIds, int breakWordsAfter) {
  const Parsed parsed(markdown, breakWordsAfter);
  if (!parsed.root) return {};
  HeadingIds ids(&usedHeadingIds);
  QList<HtmlBlock> out;
  bool footnotes = false;
  for (cmark_node* node = cmark_node_first_child(parsed.root.get()); node; node = cmark_node_next(node)) {
    if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION) {
      footnotes = true;
      continue;
    }
    HtmlBlock block;
    std::tie(block.startLine, block.endLine) = parsed.htmlBlockLines.value(
        node, {cmark_node_get_start_line(node), cmark_node_get_end_line(node)});
    if (std::strcmp(cmark_node_get_type_string(node), "table") == 0) {
      // A table that takes a paragraph's last line as its header starts
      // where that paragraph did, and the lines left before it get a new
      // paragraph with no lines: a table has a line for each row and one
      // for the delimiters.
      int rows = 0;
      for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) ++rows;
      const int header = block.endLine - rows;
      if (header > block.startLine && !out.isEmpty() && out.back().startLine == 0) {
        out.back().startLine = block.startLine;
        out.back().endLine = header - 1;
      }
      block.startLine = std::max(block.startLine, header);
    }
    block.html = addAlertTitles(addHeadingIds(parsed.render(node), ids, &block.headingIds, &block.headingSlugs));
    out.append(std::move(block));
  }
  if (footnotes) {
    // The notes' list is written by the whole document's render only.
    const QString whole = parsed.render(parsed.root.get());
    const qsizetype at = whole.indexOf(QLatin1String("<section class=\"footnotes\""));
    if (at >= 0) {
      HtmlBlock notes;
      notes.html = footnotesAsDiv(
          addAlertTitles(addHeadingIds(whole.mid(at), ids, &notes.headingIds, &notes.headingSlugs)));
      out.append(std::move(notes));
    }
  }
  return out;
}

QString normalLabel(QStringView label) {
  static const QRegularExpression lineStart(QStringLiteral(R"(\s*\n[\s>]*)"));
  return label.toString().replace(lineStart, QStringLiteral(" ")).simplified().toCaseFolded();
}

namespace {

QSet<QString> labelsOf(QStringView markdown, const QRegularExpression& pattern) {
  QSet<QString> out;
  if (!markdown.contains(u'[')) return out;
  for (auto it = pattern.globalMatch(markdown); it.hasNext();) out.insert(normalLabel(it.next().capturedView(1)));
  return out;
}

}  // namespace

QSet<QString> bracketLabels(QStringView markdown) {
  static const QRegularExpression bracket(QStringLiteral(R"(\[((?:[^\[\]\\]|\\.)*)\])"));
  return labelsOf(markdown, bracket);
}

QSet<QString> definedLabels(QStringView markdown) {
  static const QRegularExpression definition(QStringLiteral(R"(\[((?:[^\[\]\\]|\\.)*)\]:)"));
  return labelsOf(markdown, definition);
}

QStringList footnoteReferences(const QString& html) {
  static const QRegularExpression reference(QStringLiteral(R"re(<sup class="footnote-ref"><a href="#fn-([^"]*)")re"));
  QStringList out;
  if (!html.contains(QLatin1String("footnote-ref"))) return out;
  for (auto it = reference.globalMatch(html); it.hasNext();) {
    out << u'^' + normalLabel(QUrl::fromPercentEncoding(it.next().captured(1).toUtf8()));
  }
  return out;
}

}  // namespace app::MarkdownConverter
