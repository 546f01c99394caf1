/*
 * Checks how a link's text alone decides its kind and what it carries, with tables of links run
 * through the static functions of DeepLinkParser. Classifying takes the set of share hosts as
 * input, so web links are judged against the hosts derived from the configured base address. The
 * other two tests cover the pieces beneath: finding the id in path segments and bringing hosts to
 * one form. No application state is involved, and a token is sorted as a sign-in link on any host;
 * whether it is accepted is for the router to decide.
 */
#include "features/deep_links/DeepLinkParser.h"

#include <gtest/gtest.h>

using app::DeepLinkKind;
using app::DeepLinkParser;

namespace {

// Gives failures a readable name in place of a number. The switch has no default, so compilers
// that check enum switches can point out a kind added later; a value not listed prints as none.
const char* kindName(DeepLinkKind kind) {
  switch (kind) {
    case DeepLinkKind::shareExtension: return "shareExtension";
    case DeepLinkKind::cloneShare: return "cloneShare";
    case DeepLinkKind::sharedRecording: return "sharedRecording";
    case DeepLinkKind::signInToken: return "signInToken";
    case DeepLinkKind::none: break;
  }
  return "none";
}

TEST(DeepLinkParser, SortsLinksIntoKinds) {
  // The set holds app.vantrel.io from the argument, plus vantrel.io and dev.vantrel.io, which are
  // added every time.
  const QSet<QString> hosts = DeepLinkParser::supportedShareHosts("https://app.vantrel.io");
  struct Case {
    const char* name;
    QString link;
    DeepLinkKind kind;
    QString carried;  // share id or token
  };
  // Order matters where a link fits two kinds: the row with both /app/v/abc and token=t9 must give
  // the shared recording. An id has to be one plain segment after decoding, so
  // a%2F..%2F..%2Fadmin, which decodes to a path, yields none and not a shortened id.
  const std::vector<Case> cases = {
      // share extension
      {"share extension scheme", "sharemedia-io.vantrel.app://share?token=t1", DeepLinkKind::shareExtension, ""},
      {"share extension, upper case", "ShareMedia-x://dataUrl=abc", DeepLinkKind::shareExtension, ""},
      // clone-share
      {"custom clone-share", "vantrel://clone-share?shareToken=cs1", DeepLinkKind::cloneShare, "cs1"},
      {"clone-share in any case", "VANTREL://Clone-Share?shareToken=cs2", DeepLinkKind::cloneShare, "cs2"},
      {"web clone-share in the fragment", "https://app.vantrel.io/#/clone-share?shareToken=cs3",
       DeepLinkKind::cloneShare, "cs3"},
      {"empty share token is no clone-share", "vantrel://clone-share?shareToken=", DeepLinkKind::none, ""},
      {"web fragment without a share token", "https://app.vantrel.io/#/clone-share", DeepLinkKind::none, ""},
      // shared recordings
      {"custom shared link", "vantrel://app/v/abc123", DeepLinkKind::sharedRecording, "abc123"},
      {"share id keeps its case", "vantrel://APP/V/AbC", DeepLinkKind::sharedRecording, "AbC"},
      {"custom link with another first segment", "vantrel://app/x/abc", DeepLinkKind::none, ""},
      {"custom link with v and no id", "vantrel://app/v", DeepLinkKind::none, ""},
      {"custom link with v and a trailing slash", "vantrel://app/v/", DeepLinkKind::none, ""},
      {"custom link on another host", "vantrel://files/v/abc", DeepLinkKind::none, ""},
      {"web link with language segment and trailing slash", "https://app.vantrel.io/en/app/v/abc/",
       DeepLinkKind::sharedRecording, "abc"},
      {"web link on www. host", "https://www.app.vantrel.io/app/v/abc", DeepLinkKind::sharedRecording, "abc"},
      {"web link on the public domain", "http://VANTREL.io/app/v/xyz", DeepLinkKind::sharedRecording, "xyz"},
      {"web link on the development domain", "https://dev.vantrel.io/de/app/v/d1", DeepLinkKind::sharedRecording,
       "d1"},
      {"web link without app/v", "https://app.vantrel.io/library/abc", DeepLinkKind::none, ""},
      {"shared link wins over a token", "https://app.vantrel.io/app/v/abc?token=t9", DeepLinkKind::sharedRecording,
       "abc"},
      // hostile shared links
      {"wrong host", "https://evil.example/app/v/abc", DeepLinkKind::none, ""},
      {"share host as a prefix of another host", "https://app.vantrel.io.evil.example/app/v/abc",
       DeepLinkKind::none, ""},
      {"share host as user info", "https://app.vantrel.io@evil.example/app/v/abc", DeepLinkKind::none, ""},
      {"other scheme on a share host", "ftp://app.vantrel.io/app/v/abc", DeepLinkKind::none, ""},
      {"dot-dot as the id", "vantrel://app/v/..", DeepLinkKind::none, ""},
      {"encoded dot-dot as the id", "vantrel://app/v/%2E%2E", DeepLinkKind::none, ""},
      {"encoded slashes in the id", "vantrel://app/v/a%2F..%2F..%2Fadmin", DeepLinkKind::none, ""},
      {"encoded slash in a web id", "https://app.vantrel.io/app/v/abc%2Fdef", DeepLinkKind::none, ""},
      {"encoded backslash in the id", "vantrel://app/v/..%5Cadmin", DeepLinkKind::none, ""},
      {"dot-dot after a web share path", "https://app.vantrel.io/app/v/../../account", DeepLinkKind::none, ""},
      // sign-in tokens
      {"token in the query", "vantrel://callback?token=tq", DeepLinkKind::signInToken, "tq"},
      {"fragment beginning with ?", "vantrel://callback#?token=tf", DeepLinkKind::signInToken, "tf"},
      {"fragment that is a path with a query", "vantrel://callback#/done?token=tp", DeepLinkKind::signInToken, "tp"},
      {"token on any host", "https://evil.example/?token=te", DeepLinkKind::signInToken, "te"},
      {"empty token", "vantrel://callback?token=", DeepLinkKind::none, ""},
      {"nothing at all", "vantrel://settings", DeepLinkKind::none, ""},
  };
  for (const auto& c : cases) {
    const app::DeepLink link = DeepLinkParser::classify(QUrl(c.link), hosts);
    EXPECT_STREQ(kindName(link.kind), kindName(c.kind)) << c.name;
    // Only shared recordings carry an id. For all other kinds the token is compared, so rows of
    // kind none or shareExtension also demand that no token was filled in.
    const QString carried = link.kind == DeepLinkKind::sharedRecording ? link.sharedId : link.token;
    EXPECT_EQ(carried, c.carried) << c.name;
  }
}

TEST(DeepLinkParser, SharedIdFromSegments) {
  struct Case {
    const char* name;
    QStringList segments;
    // Empty when the segments hold no app, v and id in a row.
    std::optional<QString> id;
  };
  // Empty segments are removed before the search, so "", app, "", V, id3 reads as app, V, id3. The
  // pair is matched in any case and may stand behind a prefix; what follows the id, such as
  // "more", is ignored.
  const std::vector<Case> cases = {
      {"app, v, id", {"app", "v", "id1"}, QString("id1")},
      {"after a prefix", {"en", "app", "v", "id2", "more"}, QString("id2")},
      {"empty segments skipped", {"", "app", "", "V", "id3"}, QString("id3")},
      {"first pair wins", {"App", "v", "a", "app", "v", "b"}, QString("a")},
      {"fewer than three", {"app", "v"}, std::nullopt},
      {"v before app", {"v", "app", "x"}, std::nullopt},
      {"pair at the end", {"x", "app", "v"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLinkParser::extractSharedIdFromSegments(c.segments), c.id) << c.name;
}

TEST(DeepLinkParser, ShareHostsAreNormalisedAndNonEmpty) {
  EXPECT_EQ(DeepLinkParser::supportedShareHosts("https://WWW.Example.test:8443/app"),
            (QSet<QString>{"example.test", "vantrel.io", "dev.vantrel.io"}));
  // An empty base address must not put an empty host into the set, because a link without a host
  // would then match it.
  EXPECT_EQ(DeepLinkParser::supportedShareHosts(""), (QSet<QString>{"vantrel.io", "dev.vantrel.io"}));
  EXPECT_EQ(DeepLinkParser::normalizeHost("  www.Vantrel.IO "), "vantrel.io");
}

}  // namespace
