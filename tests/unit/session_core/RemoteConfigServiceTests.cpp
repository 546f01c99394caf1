/*
 * Checks which of two remote configuration documents wins and how the getters read the local copy.
 * The version rule is a static function of two JSON objects, so its table needs no service. The
 * other tests build a service on the path of an asset or temporary file and initialize it with an
 * empty URL, which leaves the local copy as the only document.
 */
#include "LogCapture.h"
#include "services/RemoteConfigService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryFile>

#include <stdexcept>

namespace {

using app::RemoteConfigService;

QJsonObject withVersion(const char* version) { return QJsonObject{{"version", version}}; }

TEST(RemoteConfigVersionRule, PublishedCopyWinsUnlessItsVersionIsOlder) {
  struct Case {
    const char* name;
    std::optional<QJsonObject> active;
    QJsonObject published;
    bool usePublished;
  };
  const std::vector<Case> cases = {
      {"equal", withVersion("1.2.0"), withVersion("1.2.0"), true},
      {"parts compare as numbers", withVersion("1.2.0"), withVersion("1.10.0"), true},
      {"only three parts count", withVersion("1.2"), withVersion("1.2.0.9"), true},
      {"older published", withVersion("2.0.0"), withVersion("1.9.9"), false},
      {"newer patch", withVersion("1.2.3"), withVersion("1.2.4"), true},
      {"older minor", withVersion("1.3.0"), withVersion("1.2.9"), false},
      {"a part that is no number counts as 0", withVersion("1.1.0"), withVersion("1.x.5"), false},
      {"published without version", withVersion("1.0.0"), QJsonObject{{"features", QJsonObject()}}, false},
      {"version not text", withVersion("1.0.0"), QJsonObject{{"version", 2}}, false},
      {"active without version", QJsonObject{}, withVersion("9.9.9"), false},
      {"no active document", std::nullopt, QJsonObject{}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteConfigService::shouldUsePublished(c.active, c.published), c.usePublished) << c.name;
  }
}

// A local copy from a file of the test's own; no published copy (no URL).
std::unique_ptr<RemoteConfigService> serviceWithAsset(const QString& path) {
  auto service = std::make_unique<RemoteConfigService>(path);
  QCoro::waitFor(service->initialize(QString()));
  return service;
}

// The file is deleted together with this object, so an AssetFile must outlive the loading of a
// service that uses its path.
class AssetFile {
 public:
  explicit AssetFile(const QByteArray& text) {
    // open() creates the file and its unique name, which path() returns. The flush is needed
    // because the service reads through a handle of its own while this one stays open.
    file_.open();
    file_.write(text);
    file_.flush();
  }
  QString path() const { return file_.fileName(); }

 private:
  QTemporaryFile file_;
};

TEST(RemoteConfigLocalCopy, ShippedAssetIsTheLocalCopy) {
  sessiontest::LogCapture log;
  auto service = serviceWithAsset(QString::fromLatin1(RemoteConfigService::kAssetPath));
  EXPECT_EQ(service->version(), QString("1.0.0"));
  EXPECT_TRUE(service->updateNotification().has_value());
  EXPECT_TRUE(log.has("⚠️ Remote config URL not set"));
}

TEST(RemoteConfigLocalCopy, GettersAndTheBuiltInFallback) {
  AssetFile noFeatures(R"({"version": "1.4.0", "updateNotification": {"macOS": {"enabled": true}}})");
  AssetFile broken(R"({"version": )");
  AssetFile jsonNull("null");
  AssetFile dismissableOff(R"({"version": "1.0.0", "features": {"onboarding": {"enabled": true, "dismissable": false}}})");
  struct Case {
    const char* name;
    QString path;
    std::optional<QString> version;
    bool showOnboarding;
    bool dismissable;
  };
  // A missing file and broken JSON fall back to the built-in copy, but a valid JSON null does not:
  // it leaves no document and so no version. Where the document says nothing about onboarding, it
  // is not shown, yet dismissable is true.
  const std::vector<Case> cases = {
      {"asset missing: built-in copy", ":/no/such/asset.json", QString("1.0.0"), true, true},
      {"asset not JSON: built-in copy", broken.path(), QString("1.0.0"), true, true},
      {"no features", noFeatures.path(), QString("1.4.0"), false, true},
      {"not dismissable", dismissableOff.path(), QString("1.0.0"), true, false},
      {"asset is JSON null: no document", jsonNull.path(), std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    auto service = serviceWithAsset(c.path);
    EXPECT_EQ(service->version(), c.version) << c.name;
    EXPECT_EQ(service->showOnboarding(), c.showOnboarding) << c.name;
    EXPECT_EQ(service->onboardingDismissable(), c.dismissable) << c.name;
  }
  EXPECT_FALSE(serviceWithAsset(noFeatures.path())->features().has_value());
}

TEST(RemoteConfigLocalCopy, AValueOfTheWrongTypeRaisesATypeError) {
  AssetFile wrong(R"({"version": 3, "features": {"onboarding": {"enabled": "yes"}}})");
  // Loading succeeds despite the wrong types, which are noticed only when a getter reads the
  // value. features() still works, as "features" itself is an object.
  auto service = serviceWithAsset(wrong.path());
  EXPECT_THROW(service->showOnboarding(), std::invalid_argument);
  EXPECT_THROW(service->version(), std::invalid_argument);
  EXPECT_TRUE(service->features().has_value());
}

}  // namespace
