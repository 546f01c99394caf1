/*
 * Turns Markdown or HTML into plain text for the clipboard. Markdown is first converted to HTML;
 * Gumbo parses that into a tree, a Walker appends the text of the body element by element to one
 * buffer, and postProcess then edits the whole buffer to clear leftover marks and spacing. The
 * depth check has to come before the walk, because both the Walker and textOf recurse. Failures
 * are thrown inside and caught at the two public methods, which then fall back to a simpler
 * answer.
 */
#include "features/ai_text/TextFormatter.h"

#include "features/ai_text/MarkdownConverter.h"

#include <QRegularExpression>

#include <gumbo.h>

#include <memory>
#include <utility>
#include <vector>
#include <stdexcept>

namespace app {
namespace {

// Lets a unique_ptr free the parse tree on each way out, exceptions included. The options must be
// the ones the parse used, since they carry the allocator functions.
struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Iterative, so that a hostile depth cannot overflow the stack before the walk refuses it.
bool deeperThan(const GumboNode* root, int limit) {
  // The root counts as depth 0 and the limit itself is still allowed: with a limit of 2, a child's
  // child passes and one level more returns true.
  std::vector<std::pair<const GumboNode*, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return true;
    // Node data is a union, so the child list may be read just for these two types; a text node
    // keeps its string in the same place.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
  }
  return false;
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Joins the text below a node in document order and adds no line breaks or markers, so "a<br>b"
// gives "ab". Unlike Walker::node it keeps blank text and arrows; postProcess sees them later.
QString textOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
    return QString::fromUtf8(node->v.text.text);
  }
  if (node->type != GUMBO_NODE_ELEMENT) return {};
  QString out;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) out += textOf(static_cast<const GumboNode*>(children.data[i]));
  return out;
}

// True for link targets that name a moment rather than a page: "name@95", "95", "02:05",
// "1:02:05", "95s", or whatever begins with "->". The first four patterns are anchored at both
// ends, so a web address that merely contains digits does not match.
bool isTimestampHref(const QString& href) {
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral(R"(^[^@]+@\d+$)")), QRegularExpression(QStringLiteral(R"(^\d+$)")),
      QRegularExpression(QStringLiteral(R"(^(\d+:)?(\d+):(\d+)$)")), QRegularExpression(QStringLiteral(R"(^(\d+)s$)"))};
  for (const auto& p : patterns) {
    if (p.match(href).hasMatch()) return true;
  }
  return href.startsWith(QStringLiteral("->"));
}

// Not anchored, so an id followed by "@" and digits counts wherever it stands in the target. The
// hex digits must be lower case.
bool isFileReferenceHref(const QString& href) {
  static const QRegularExpression p(
      QStringLiteral(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}@\d+)"));
  return p.match(href).hasMatch();
}

// Trailing space is kept; just the start is cut, so that an item's text can follow its marker
// directly.
QString stripLeading(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  return text.mid(i);
}

// Walks the tree by mutual recursion: node sorts by node type, element by tag, and children leads
// back to node. The indent is the number of spaces put before a list marker and is passed down by
// value, so a nested list cannot change that of its parent.
class Walker {
 public:
  QString out;

  void node(const GumboNode* n, int indent) {
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        QString text = QString::fromUtf8(n->v.text.text);
        if (isBlank(text)) return;
        text.remove(QStringLiteral("->")).remove(QChar(0x2192));
        out += text;
        return;
      }
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: element(n, indent); return;
      default: return;
    }
  }

 private:
  void children(const GumboNode* n, int indent) {
    const GumboVector& list = n->v.element.children;
    for (unsigned i = 0; i < list.length; ++i) node(static_cast<const GumboNode*>(list.data[i]), indent);
  }

  // The children written into a buffer of their own.
  QString apart(const GumboNode* n, int indent) {
    // A second Walker lets the caller trim or prefix the result before it joins the main buffer.
    // Tests such as under still work in it, because they follow the parent pointers of the tree
    // and not the walk.
    Walker inner;
    inner.children(n, indent);
    return inner.out;
  }

  static bool under(const GumboNode* n, GumboTag tag) {
    for (const GumboNode* p = n->parent; p; p = p->parent) {
      if (p->type == GUMBO_NODE_ELEMENT && p->v.element.tag == tag) return true;
    }
    return false;
  }

  static bool parentIs(const GumboNode* n, GumboTag tag) {
    return n->parent && n->parent->type == GUMBO_NODE_ELEMENT && n->parent->v.element.tag == tag;
  }

  // The underline has one character for each UTF-16 unit of the text, and at least one for an
  // empty heading: "Plan" gets four. H1 passes its text already upper-cased, so the length is that
  // of what is shown.
  void heading(const QString& text, QChar underline) {
    out += QStringLiteral("\n\n") + text + u'\n' + QString(qMax<qsizetype>(1, text.size()), underline) +
           QStringLiteral("\n\n");
  }

  void element(const GumboNode* n, int indent) {
    const GumboElement& e = n->v.element;
    switch (e.tag) {
      case GUMBO_TAG_H1: heading(textOf(n).toUpper(), u'='); return;
      case GUMBO_TAG_H2: heading(textOf(n), u'-'); return;
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: out += QStringLiteral("\n\n") + textOf(n) + QStringLiteral("\n\n"); return;
      case GUMBO_TAG_P: out += QStringLiteral("\n\n"); children(n, indent); return;
      case GUMBO_TAG_BR: out += u'\n'; return;
      case GUMBO_TAG_UL: out += u'\n'; children(n, indent + 1); return;
      case GUMBO_TAG_OL: {
        out += u'\n';
        // Numbers start at 1 and advance for LI children alone, so the blank text between items
        // does not use one up.
        int number = 1;
        for (unsigned i = 0; i < e.children.length; ++i) {
          const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
          if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_LI) {
            out += QString(indent, u' ') + QString::number(number++) + QStringLiteral(". ") +
                   stripLeading(apart(child, indent + 2)) + u'\n';
          } else if ((child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) &&
                     isBlank(QString::fromUtf8(child->v.text.text))) {
            continue;
          } else {
            node(child, indent);
          }
        }
        return;
      }
      case GUMBO_TAG_LI:
        if (parentIs(n, GUMBO_TAG_OL)) {
          children(n, indent + 2);
        } else {
          // Built apart so that leading breaks can be cut: a paragraph inside the item starts with
          // two newlines, which would otherwise part the marker from its text.
          // "<li><p>one</p></li>" is written as "- one".
          out += QString(indent, u' ') + QStringLiteral("- ") + stripLeading(apart(n, indent + 2)) + u'\n';
        }
        return;
      case GUMBO_TAG_PRE: out += QStringLiteral("\n\n"); children(n, indent); out += u'\n'; return;
      // Taken through textOf because node would drop blank pieces and arrows, which may belong to
      // the code. Inside a PRE, at whatever depth, a newline closes the block; inline code gets
      // none.
      case GUMBO_TAG_CODE: out += textOf(n); if (under(n, GUMBO_TAG_PRE)) out += u'\n'; return;
      case GUMBO_TAG_BLOCKQUOTE:
        // Each quoted line gets its marker; the blank text between the
        // quote's paragraphs gets none (it would leave stray "> " behind).
        out += QStringLiteral("\n\n");
        for (unsigned i = 0; i < e.children.length; ++i) {
          // A Walker for each child gives text that can be trimmed and split into lines. A quote
          // within a quote already carries its marker by then and gains a second one: "> > text".
          Walker inner;
          inner.node(static_cast<const GumboNode*>(e.children.data[i]), indent + 2);
          const QString quoted = inner.out.trimmed();
          if (quoted.isEmpty()) continue;
          for (const QString& line : quoted.split(u'\n')) {
            if (!line.trimmed().isEmpty()) out += QStringLiteral("> ") + line + u'\n';
          }
        }
        return;
      case GUMBO_TAG_A: {
        const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href");
        if (!href) { children(n, indent); return; }
        const QString target = QString::fromUtf8(href->value);
        QString text = textOf(n);
        // These targets mean nothing outside the app, so the label stands alone. The arrow has to
        // go here: left in place, "->02:05" would match arrowTime in postProcess and the label
        // would vanish with it.
        if (isTimestampHref(target) || isFileReferenceHref(target)) {
          if (text.startsWith(QStringLiteral("->"))) text = text.mid(2);
          else if (text.startsWith(QChar(0x2192))) text = text.mid(1);
          out += text.trimmed();
        } else {
          out += text + QStringLiteral(" (") + target + u')';
        }
        return;
      }
      case GUMBO_TAG_TABLE: out += QStringLiteral("\n\n"); children(n, indent); out += u'\n'; return;
      case GUMBO_TAG_TR: children(n, indent); out += u'\n'; return;
      case GUMBO_TAG_TH:
      // The cell ends with a tab and the row with a newline, which spreadsheets read as columns
      // and rows.
      case GUMBO_TAG_TD: out += textOf(n) + u'\t'; return;
      default: children(n, indent); return;
    }
  }
};

QString postProcess(QString text) {
  static const QRegularExpression breaks(QStringLiteral("\n{3,}"));
  static const QRegularExpression fileRef(
      QStringLiteral(R"(\([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}@\d+\))"));
  static const QRegularExpression arrowTime(QStringLiteral(R"(->\s*(\d+:?[\d:]*s?))"));
  // Takes a mark that stands before a word but not within one: "_word" loses it, "snake_case"
  // keeps it. Unicode properties make accented letters count as word characters, so an underscore
  // beside one is judged the same way.
  static const QRegularExpression openMark(QStringLiteral(R"((?<!\w)[\*_](?=\w))"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression closeMark(QStringLiteral(R"((?<=\w)[\*_](?!\w))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression spaces(QStringLiteral(" {2,}"));
  static const QRegularExpression lineStart(QStringLiteral(R"(\n\s+)"));
  text.replace(breaks, QStringLiteral("\n\n"));
  text.remove(fileRef);
  // Must run before the bare arrows are removed, or the time would stay behind without its arrow:
  // a table cell "Done -> 1:05" loses "-> 1:05" as a whole.
  text.remove(arrowTime);
  text.remove(QStringLiteral("->"));
  text.remove(QChar(0x2192));
  text.remove(openMark);
  text.remove(closeMark);
  text.remove(u'*');
  // Follows the removals, since these can leave two spaces side by side: "a -> b" is "a  b" by now
  // and becomes "a b". Tabs between cells are not touched.
  text.replace(spaces, QStringLiteral(" "));
  text.replace(lineStart, QStringLiteral("\n"));
  return text.trimmed();
}

}  // namespace

QString TextFormatter::markdownToFormattedText(const QString& markdown) {
  try {
    // The HTML step catches its own errors, so the raw Markdown comes back when the conversion
    // itself throws.
    return processHtmlToRichText(MarkdownConverter::toHtml(markdown));
  } catch (...) {
    return markdown;
  }
}

QString TextFormatter::processHtmlToRichText(const QString& html) {
  try {
    // Declared before doc and so destroyed after it: the parse tree holds pointers into this
    // buffer.
    const QByteArray bytes = html.toUtf8();
    std::unique_ptr<GumboOutput, OutputDeleter> doc(
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size())));
    if (!doc || !doc->root) throw std::runtime_error("HTML could not be parsed");
    const GumboNode* body = nullptr;
    const GumboVector& top = doc->root->v.element.children;
    for (unsigned i = 0; i < top.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(top.data[i]);
      if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) body = child;
    }
    if (!body) throw std::runtime_error("HTML has no body");
    if (deeperThan(body, kMaxDepth)) throw std::runtime_error("HTML nested too deeply");
    Walker walker;
    walker.node(body, 0);
    return postProcess(walker.out);
  } catch (...) {
    // Works on a copy by pattern alone, without a parser, so entities such as "&amp;" stay as
    // written.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    return QString(html).remove(tags);
  }
}

}  // namespace app
