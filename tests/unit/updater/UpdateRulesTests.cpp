/*
 * Pins the rules that decide whether an update is offered and accepted: how versions are ordered,
 * which URLs may be used, which first-run errors count as transient, which signatures and keys
 * pass, and which feed items survive parsing. Most rules are tables of inputs with the expected
 * answer, called directly without a network or a running updater. The signature test makes fresh
 * key pairs, so it needs libsodium initialized first.
 */
#include "platform/updater/Appcast.h"
#include "platform/updater/SoftwareUpdater.h"
#include "platform/updater/UpdateSignature.h"
#include "platform/updater/UpdateVersion.h"
#include "runner/channels/UpdaterBridge.h"

#include <gtest/gtest.h>

#include <QFileDevice>

#include <sodium.h>

#include <cerrno>

namespace {

using platform::updater::UpdateError;

// Missing number parts count as zero, so 2.1 equals 2.1.0, and spaces around a version don't
// matter. Numbers compare as numbers: 1.10.0 is above 1.9.9 because 10 is more than 9. A suffix
// puts a version below the same one without it.
TEST(UpdateRules, VersionsOrderByNumberThenPreRelease) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Case c : {Case{"1.10.0", "1.9.9", 1}, Case{"2.1", "2.1.0", 0}, Case{"2.0-beta", "2.0", -1},
                       Case{"2.0-beta.2", "2.0-beta.10", 1},  // suffixes compare as text
                       Case{"0.1.0", "0.1.1", -1}, Case{" 3.0 ", "3", 0}}) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int r = platform::updater::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    // Reduces the result to -1, 0 or 1, as only its sign is part of the rule.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

// The flag opens plain HTTP for loopback hosts and nothing else: with it set, another host over
// HTTP is still refused, and so are file and ftp URLs.
TEST(UpdateRules, FeedsAndPackagesComeOverHttpsOrLoopbackHttpInTests) {
  struct Case {
    const char* url;
    bool allowLoopbackHttp;
    bool allowed;
  };
  for (const Case c : {Case{"https://updates.example.com/appcast.json", false, true},
                       Case{"http://updates.example.com/appcast.json", false, false},
                       Case{"http://updates.example.com/appcast.json", true, false},
                       Case{"http://127.0.0.1:8080/appcast.json", false, false},
                       Case{"http://127.0.0.1:8080/appcast.json", true, true},
                       Case{"http://localhost/appcast.json", true, true},
                       Case{"file:///tmp/appcast.json", true, false}, Case{"ftp://host/x", true, false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(platform::updater::SoftwareUpdater::isAllowedURL(QUrl(QString::fromLatin1(c.url)), c.allowLoopbackHttp),
              c.allowed);
  }
}

// A code counts only together with its domain, so 4012 is transient from the updater's own domain
// and not from another. Texts match without regard to case, and most phrases need both of their
// halves: "connection refused" is not transient, while "The CONNECTION was Invalidated" is.
TEST(UpdateRules, TransientFirstRunErrorsAreKnownByCodeTextOrTheErrorUnderneath) {
  const QString own = platform::updater::kUpdaterErrorDomain;
  const auto plain = [](QString domain, qint64 code, QString text) { return UpdateError{domain, code, text, nullptr}; };
  struct Case {
    const char* name;
    UpdateError error;
    bool transient;
  };
  // Rows that test a code carry the text "x", which matches no phrase, so the code alone decides.
  // The text rows use a foreign domain for the same reason.
  const std::vector<Case> cases = {
      {"own 4012", plain(own, 4012, "x"), true},
      {"own 4005", plain(own, 4005, "x"), true},
      {"own other code", plain(own, 3004, "the update package's signature is not valid"), false},
      {"4012 of another domain", plain("Other", 4012, "x"), false},
      {"no write permission", plain(platform::updater::kFileErrorDomain, QFileDevice::PermissionsError, "x"), true},
      {"operation not permitted", plain(platform::updater::kPosixErrorDomain, EPERM, "x"), true},
      {"POSIX other", plain(platform::updater::kPosixErrorDomain, ENOENT, "x"), false},
      {"prevented modification", plain("Other", 1, "Something Prevented the Modification"), true},
      {"prevented alone", plain("Other", 1, "prevented"), false},
      {"connection invalidated, any case", plain("Other", 1, "The CONNECTION was Invalidated"), true},
      {"connection alone", plain("Other", 1, "connection refused"), false},
      {"timeout", plain("Other", 1, "feed: Timeout"), true},
      {"error occurred in the updater", plain("Other", 1, "An error occurred in the Updater"), true},
      {"error occurred alone", plain("Other", 1, "an error occurred"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runner::UpdaterBridge::isTransientFirstRunError(c.error), c.transient);
  }
  // Nothing on the outside, operation not permitted underneath.
  UpdateError outer = plain("Other", 7, "nothing to see");
  // The outer error matches neither by code nor by text, so a true answer can only come from
  // following the link to the error underneath.
  outer.underlying = std::make_shared<const UpdateError>(plain(platform::updater::kPosixErrorDomain, EPERM, "x"));
  EXPECT_TRUE(runner::UpdaterBridge::isTransientFirstRunError(outer));
}

TEST(UpdateRules, OnlyTheKeysOwnSignatureOfTheExactBytesVerifies) {
  // Returns 0 on the first call and 1 if the library was already initialized; only a negative
  // value is a failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  crypto_sign_keypair(otherPk, otherSk);
  const QByteArray data("package bytes");
  QByteArray signature(crypto_sign_BYTES, 0);
  // The buffer already has the fixed length of a detached signature, so the length output isn't
  // needed and null is passed for it.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(data.constData()), data.size(), sk);
  const QByteArray key(reinterpret_cast<const char*>(pk), sizeof pk);
  const QByteArray otherKey(reinterpret_cast<const char*>(otherPk), sizeof otherPk);

  EXPECT_TRUE(platform::updater::verifySignature(data, signature, key));
  // One change at a time from the valid case: an extra byte of data, then another key, then a
  // signature one byte short of its 64. Each must fail by itself.
  EXPECT_FALSE(platform::updater::verifySignature(data + "x", signature, key));
  EXPECT_FALSE(platform::updater::verifySignature(data, signature, otherKey));
  EXPECT_FALSE(platform::updater::verifySignature(data, signature.left(63), key));

  EXPECT_EQ(platform::updater::decodePublicKey(QString::fromLatin1(key.toBase64())), std::optional<QByteArray>(key));
  EXPECT_FALSE(platform::updater::decodePublicKey(QStringLiteral("not base64 at all!")));
  // Valid base64, but 31 bytes where a key has 32, so the length is checked after decoding.
  EXPECT_FALSE(platform::updater::decodePublicKey(QString::fromLatin1(key.left(31).toBase64())));
}

// A bad item is dropped without failing the feed. Of the five, the third has a signature far too
// short, the fourth a relative URL and the fifth no version, so two remain. The two 9.x items
// would win if they were kept.
TEST(UpdateRules, TheFeedKeepsOnlyCompleteItemsAndTheNewestWins) {
  // Has the right length but signs nothing: parsing checks the form of a signature, and whether it
  // fits the package is left to verification.
  const QByteArray signature = QByteArray(64, 's').toBase64();
  const QByteArray feed = R"({"items": [
    {"version": "1.2.0", "url": "https://u.example/a.tar", "length": 10, "signature": ")" + signature + R"("},
    {"version": "1.10.0", "displayVersion": "1.10", "releaseNotesURL": "https://u.example/notes",
     "url": "https://u.example/b.tar", "length": 10, "signature": ")" + signature + R"("},
    {"version": "9.0.0", "url": "https://u.example/c.tar", "length": 10, "signature": "c2hvcnQ="},
    {"version": "9.1.0", "url": "relative/d.tar", "length": 10, "signature": ")" + signature + R"("},
    {"url": "https://u.example/e.tar", "length": 10, "signature": ")" + signature + R"("}
  ]})";
  QString error;
  const auto items = platform::updater::parseAppcast(feed, &error);
  ASSERT_TRUE(items) << error.toStdString();
  ASSERT_EQ(items->size(), 2u);
  // This item names no display version, so its plain version takes that place.
  EXPECT_EQ((*items)[0].displayVersion, "1.2.0");
  const auto newest = platform::updater::newestUpdate(*items, QStringLiteral("1.2.0"));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->version, "1.10.0");
  EXPECT_EQ(newest->releaseNotesURL, std::optional<QUrl>(QUrl("https://u.example/notes")));
  // The installed 1.10 equals the feed's 1.10.0, and an update must be strictly newer, so there is
  // none to offer.
  EXPECT_FALSE(platform::updater::newestUpdate(*items, QStringLiteral("1.10")));
  EXPECT_FALSE(platform::updater::parseAppcast("<rss/>", &error));
}

}  // namespace
