/*
 * Parses HTML into a Gumbo tree, walks its body and collects plain text. The depth is measured
 * first, because the walk and textOf recurse. Walk appends each node's text and line breaks to its
 * out string, and tidy then evens out the surplus breaks and leftover arrows. An exception
 * anywhere on this path leads to the simple tag removal at the end.
 */
#include "features/templates/ResultHtmlText.h"

#include "features/ai_text/AnswerLinks.h"

#include <QRegularExpression>

#include <gumbo.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace app::ResultHtmlText {
namespace {

// Frees the tree with the same options it was parsed with, since these hold the allocator. Nodes
// belong to the output, so no node pointer may outlive it.
struct GumboFree {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

bool isText(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

bool isElement(const GumboNode* n, GumboTag tag) { return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag; }

const GumboNode* childAt(const GumboNode* n, unsigned i) { return static_cast<const GumboNode*>(n->v.element.children.data[i]); }

// Node data is a union: text nodes have no child list, and answering 0 for them keeps callers from
// reading the wrong member.
unsigned childCount(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE ? n->v.element.children.length : 0;
}

// Depth of the deepest element, walked without recursion.
int depthOf(const GumboNode* root) {
  int deepest = 0;
  // Text nodes count as a level too: a body holding a paragraph with text gives 2. The root itself
  // is 0.
  std::vector<std::pair<const GumboNode*, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (unsigned i = 0; i < childCount(node); ++i) pending.emplace_back(childAt(node, i), depth + 1);
  }
  return deepest;
}

// Joins the bare text below a node, without markup, breaks or list marks.
QString textOf(const GumboNode* n) {
  if (isText(n)) return QString::fromUtf8(n->v.text.text);
  QString out;
  for (unsigned i = 0; i < childCount(n); ++i) out += textOf(childAt(n, i));
  return out;
}

QString withoutArrows(QString text) { return text.remove(QStringLiteral("->")).remove(QChar(0x2192)); }

class Walk {
 public:
  QString out;

  void node(const GumboNode* n, int indent) {
    if (isText(n)) {
      const QString text = QString::fromUtf8(n->v.text.text);
      // Blank text is dropped, so the line breaks between blocks in the source add nothing; other
      // text keeps its own outer spaces.
      if (!text.trimmed().isEmpty()) out += withoutArrows(text);
      return;
    }
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) element(n, indent);
  }

 private:
  void children(const GumboNode* n, int indent) {
    for (unsigned i = 0; i < childCount(n); ++i) node(childAt(n, i), indent);
  }

  // Numbers the items from 1 and writes them here, not through element(), because the running
  // number is known only in this loop.
  void orderedList(const GumboNode* n, int indent) {
    out += u'\n';
    int number = 1;
    for (unsigned i = 0; i < childCount(n); ++i) {
      const GumboNode* child = childAt(n, i);
      if (isElement(child, GUMBO_TAG_LI)) {
        out += QString(indent, u' ') + QString::number(number++) + QStringLiteral(". ");
        children(child, indent + 2);
        out += u'\n';
      } else if (isText(child) && textOf(child).trimmed().isEmpty()) {
        continue;
      } else {
        node(child, indent);
      }
    }
  }

  void link(const GumboNode* n, int indent) {
    const GumboAttribute* href = gumbo_get_attribute(&n->v.element.attributes, "href");
    if (!href) {
      children(n, indent);
      return;
    }
    const QString target = QString::fromUtf8(href->value);
    QString text = textOf(n);
    // A time stamp keeps only its label, so "-> 1:05" gives "1:05". For other targets the address
    // is kept: label "docs" and target "x" give "docs (x)".
    if (AnswerLinks::isTimestampTarget(target)) {
      if (text.startsWith(QLatin1String("->"))) {
        text = text.mid(2);
      } else if (text.startsWith(QChar(0x2192))) {
        text = text.mid(1);
      }
      out += text.trimmed();
    } else {
      out += text + QStringLiteral(" (") + target + u')';
    }
  }

  void element(const GumboNode* n, int indent) {
    const GumboNode* parent = n->parent;
    switch (n->v.element.tag) {
      case GUMBO_TAG_H1: out += QStringLiteral("\n\n") + textOf(n).toUpper() + u'\n'; return;
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: out += QStringLiteral("\n\n") + textOf(n) + u'\n'; return;
      case GUMBO_TAG_P: out += QStringLiteral("\n\n"); children(n, indent); return;
      case GUMBO_TAG_BR: out += u'\n'; return;
      // The indent grows by 1 here and by 2 inside an item, so a top-level bullet stands after 1
      // space and a bullet nested in it after 1 + 2 + 1 = 4.
      case GUMBO_TAG_UL: out += u'\n'; children(n, indent + 1); return;
      case GUMBO_TAG_OL: orderedList(n, indent); return;
      case GUMBO_TAG_LI:
        if (parent && isElement(parent, GUMBO_TAG_OL)) {
          children(n, indent + 2);
        } else {
          out += QString(indent, u' ') + QStringLiteral("\u2022 ");
          children(n, indent + 2);
        }
        out += u'\n';
        return;
      case GUMBO_TAG_PRE: out += QStringLiteral("\n\n"); children(n, indent); out += u'\n'; return;
      case GUMBO_TAG_CODE:
        // A block of code already stands on its own lines, so only inline code gets back-quotes.
        if (parent && isElement(parent, GUMBO_TAG_PRE)) {
          out += textOf(n) + u'\n';
        } else {
          out += u'`' + textOf(n) + u'`';
        }
        return;
      case GUMBO_TAG_BLOCKQUOTE:
        // Every quoted line gets its marker; the blank text between the
        // quote's paragraphs gets none (a bare "> " before a paragraph's
        // breaks would leave the quoted line itself unmarked).
        out += QStringLiteral("\n\n");
        // Each child gets its own Walk, so its finished lines can be marked one by one. A quote
        // within a quote comes back as "> a" and leaves as "> > a".
        for (unsigned i = 0; i < childCount(n); ++i) {
          Walk inner;
          inner.node(childAt(n, i), indent + 2);
          for (const QString& line : inner.out.trimmed().split(u'\n', Qt::SkipEmptyParts)) {
            out += QStringLiteral("> ") + line + u'\n';
          }
        }
        return;
      case GUMBO_TAG_A: link(n, indent); return;
      // Tables, emphasis and other tags add nothing of their own.
      default: children(n, indent); return;
    }
  }
};

QString tidy(QString text) {
  static const QRegularExpression breaks(QStringLiteral("\n{3,}"));
  static const QRegularExpression arrowTime(QStringLiteral(R"(->\s*(\d+:?[\d:]*s?))"));
  // Neighbouring blocks each add breaks: a heading's closing one and a paragraph's two make three,
  // cut here to two.
  text.replace(breaks, QStringLiteral("\n\n"));
  // Must run before the arrows are removed, as it also takes the space behind them: "at -> 1:05"
  // becomes "at 1:05", where plain removal would leave two spaces.
  text = AnswerLinks::replaceEach(text, arrowTime, [](const QRegularExpressionMatch& m) { return m.captured(1).trimmed(); });
  return withoutArrows(text).trimmed();
}

}  // namespace

QString processHtmlToRichText(const QString& html) {
  try {
    const QByteArray bytes = html.toUtf8();
    std::unique_ptr<GumboOutput, GumboFree> doc(
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size())));
    if (!doc || !doc->root) throw std::runtime_error("HTML could not be parsed");
    const GumboNode* body = nullptr;
    for (unsigned i = 0; i < childCount(doc->root); ++i) {
      if (isElement(childAt(doc->root, i), GUMBO_TAG_BODY)) body = childAt(doc->root, i);
    }
    if (!body) throw std::runtime_error("HTML has no body");
    // Depth 256 still passes, 257 throws and gets the tag removal below.
    if (depthOf(body) > kMaxDepth) throw std::runtime_error("HTML nested too deeply");
    Walk walk;
    walk.node(body, 0);
    return tidy(walk.out);
  } catch (...) {
    // Removes tags only; entities stay as written.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    return QString(html).remove(tags);
  }
}

}  // namespace app::ResultHtmlText
