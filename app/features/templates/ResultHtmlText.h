#pragma once

#include <QString>

namespace app {

// A template result's copied HTML as plain text, by the result view's own
// rules (which differ from TextFormatter's): a first-level heading in upper
// case without underline, bullets as "• ", inline code between back-quotes,
// a time stamp's arrow dropped but its time kept, tables and emphasis as
// their bare text. Never fails: on any error the HTML without its tags.
namespace ResultHtmlText {

// Deeper HTML than this is refused (and answered tag-stripped): the walk
// recurses, and the text comes from outside.
inline constexpr int kMaxDepth = 256;

QString processHtmlToRichText(const QString& html);

}  // namespace ResultHtmlText
}  // namespace app
