/*
 * Exercises the picture cache and the two widgets that load through the network, against a local
 * fake service. Tests of the cache itself use cache_, a manager on a temporary directory of their
 * own, and fetch through start() or get(); the widget tests look at the shared
 * ResilientCacheManager::instance() or at the widgets' state. Scripted faults make the service
 * fail or answer slowly, and its request log tells a cache hit from a second download. Network
 * replies are awaited with waitUntil(), while ages, fades and deadlines are moved on with
 * advance().
 */
#include "ViewKitTest.h"

#include "FakeService.h"
#include "HostileHttpServer.h"
#include "PoisonedFiles.h"
#include "TestWait.h"
#include "utils/ResilientCacheManager.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/UserAvatar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTask>

#include <iostream>
#include <optional>

namespace viewkit {
namespace {

using app::ErrorHandlingNetworkImage;
using app::ResilientCacheManager;
using FileResult = app::ResilientCacheManager::FileResult;
using testsupport::FakeService;
using testsupport::waitUntil;

class ImageCacheTest : public ViewKitTest {
 protected:
  static void SetUpTestSuite() {
    service_ = new FakeService;
    QString error;
    ASSERT_TRUE(service_->start(&error)) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ViewKitTest::SetUp();
    ASSERT_TRUE(service_->isRunning());
    service_->reset();
    ASSERT_TRUE(dir_.isValid());
    cache_ = std::make_unique<ResilientCacheManager>(dir_.path());
    // The shared instance outlives a single test, so it is emptied here; otherwise pictures from
    // earlier tests would upset the entry count of the shared-download test.
    ResilientCacheManager::instance().emptyCache();
  }
  void TearDown() override {
    // Closing the cache can still write its index, so it goes while the directory and the base
    // fixture are there.
    cache_.reset();
    ViewKitTest::TearDown();
  }

  static QUrl image(const QString& name) {
    return QUrl(service_->rootUrl().toString() + QStringLiteral("/__images/") + name);
  }
  // Counts the logged requests whose path matches exactly. The logged path carries no query, so a
  // picture fetched as shared.png?w=40&h=20 is counted under shared.png.
  static int requestsFor(const QString& name) {
    int n = 0;
    for (const QJsonValue& r : service_->requests()) {
      n += r.toObject().value(u"path").toString() == QStringLiteral("/__images/") + name ? 1 : 0;
    }
    return n;
  }
  // Starts a fetch; the result lands in the returned slot.
  std::shared_ptr<std::optional<FileResult>> start(ResilientCacheManager& cache, const QUrl& url) {
    // The continuation shares ownership of the slot, so a download that finishes after the caller
    // gave up still writes to live memory.
    auto slot = std::make_shared<std::optional<FileResult>>();
    cache.getSingleFile(url).then([slot](FileResult r) { *slot = r; });
    return slot;
  }
  // Waits up to ten seconds for the fetch. It uses EXPECT because gtest's ASSERT macros work only
  // in functions returning void; on a timeout the failure is recorded and a default FileResult is
  // returned.
  FileResult get(ResilientCacheManager& cache, const QUrl& url) {
    auto slot = start(cache, url);
    EXPECT_TRUE(waitUntil([&] { return slot->has_value(); }, 10000)) << url.toString().toStdString();
    return slot->value_or(FileResult{});
  }

  static FakeService* service_;
  // Declared before cache_, so that it is destroyed after it and the directory outlasts the
  // manager using it.
  QTemporaryDir dir_;
  std::unique_ptr<ResilientCacheManager> cache_;
};

FakeService* ImageCacheTest::service_ = nullptr;

TEST_F(ImageCacheTest, DownloadsOnceThenServesTheCachedCopy) {
  const FileResult first = get(*cache_, image(QStringLiteral("a.png")));
  ASSERT_TRUE(first.ok()) << first.error.toStdString();
  EXPECT_FALSE(first.fromCache);
  EXPECT_TRUE(first.filePath.startsWith(QDir(dir_.path()).filePath(QStringLiteral("libCachedImageData/"))));
  EXPECT_FALSE(QImage(first.filePath).isNull());

  // The same path and an unchanged request count together show that the second answer came from
  // disk.
  const FileResult second = get(*cache_, image(QStringLiteral("a.png")));
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.filePath, first.filePath);
  EXPECT_EQ(requestsFor(QStringLiteral("a.png")), 1);

  // A new manager on the same directory reads the index back.
  ResilientCacheManager reopened(dir_.path());
  EXPECT_TRUE(get(reopened, image(QStringLiteral("a.png"))).fromCache);
  EXPECT_EQ(requestsFor(QStringLiteral("a.png")), 1);
}

// A hit writes its last use to the index a little later (or when the cache
// closes), not while the picture is on its way to the screen.
TEST_F(ImageCacheTest, AHitReachesTheIndexAfterTheDelayOrWhenTheCacheCloses) {
  const QUrl url = image(QStringLiteral("h.png"));
  ASSERT_TRUE(cache_->putFile(url, QByteArray("x")).ok());
  const QString index = QDir(dir_.path()).filePath(QStringLiteral("libCachedImageData.json"));
  // Reads the first entry's time from the index file on disk, not from the manager's memory. It
  // gives -1 if the file cannot be opened or has no entries, which the check for a positive start
  // value rejects.
  const auto lastUse = [&] {
    QFile file(index);
    if (!file.open(QIODevice::ReadOnly)) return -1.0;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value("entries").toArray();
    return entries.isEmpty() ? -1.0 : entries.first().toObject().value("lastUsed").toDouble();
  };
  const double stored = lastUse();
  ASSERT_GT(stored, 0);

  advance(1min);
  EXPECT_TRUE(get(*cache_, url).fromCache);
  // The hit is known to the manager, but the file still holds the old time until the save delay
  // has passed.
  EXPECT_EQ(lastUse(), stored);
  advance(ResilientCacheManager::kIndexSaveDelay);
  // The time written is that of the hit, one minute after storing, not that of the later save.
  EXPECT_EQ(lastUse(), stored + 60000);

  advance(1min);
  EXPECT_TRUE(get(*cache_, url).fromCache);
  cache_.reset();
  // The second hit came two minutes plus one save delay, 2000 ms, after storing. Resetting the
  // cache wrote it without any further delay.
  EXPECT_EQ(lastUse(), stored + 120000 + 2000);
}

TEST_F(ImageCacheTest, LostDirectoryIsMadeAgain) {
  const FileResult first = get(*cache_, image(QStringLiteral("a.png")));
  ASSERT_TRUE(first.ok());
  // Takes the files and directory away behind the manager's back, while its entry for a.png stays
  // in memory.
  ASSERT_TRUE(QDir(cache_->directory()).removeRecursively());

  const FileResult other = get(*cache_, image(QStringLiteral("b.png")));
  ASSERT_TRUE(other.ok()) << other.error.toStdString();
  EXPECT_TRUE(QFileInfo::exists(other.filePath));
  // The entry whose file went with the directory is fetched again.
  const FileResult again = get(*cache_, image(QStringLiteral("a.png")));
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.fromCache);
  EXPECT_EQ(requestsFor(QStringLiteral("a.png")), 2);
}

TEST_F(ImageCacheTest, FailedDownloadsKeepNothing) {
  struct Case {
    const char* name;
    testsupport::ScriptedFault fault;
  };
  testsupport::ScriptedFault notFound;
  notFound.status = 404;
  testsupport::ScriptedFault serverError;
  serverError.status = 503;
  testsupport::ScriptedFault drop;
  drop.drop = true;
  const std::vector<Case> cases{{"404", notFound}, {"503", serverError}, {"dropped", drop}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the case is const and the prefix still has to be added; the prefix limits
    // the fault to picture requests.
    testsupport::ScriptedFault fault = c.fault;
    fault.pathPrefix = QStringLiteral("/__images/");
    service_->scriptFault(fault);
    // Compared with the count before, not with zero: each earlier pass left one good entry, so the
    // passes start at 0, 1 and 2.
    const int entries = cache_->entryCount();
    const QUrl url = image(QString::fromLatin1(c.name) + QStringLiteral(".png"));
    const FileResult failed = get(*cache_, url);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(cache_->entryCount(), entries);
    service_->clearFaults();
    EXPECT_TRUE(get(*cache_, url).ok());  // the next try goes to the network
  }
  // One file for each successful retry; the three failures left no partial files behind.
  EXPECT_EQ(QDir(cache_->directory()).entryList(QDir::Files).size(), 3);
}

TEST_F(ImageCacheTest, OnlyWebAddressesAreFetched) {
  // A local scheme, text with no scheme at all, and an empty URL. Each must come back as a failed
  // result and not leave get() waiting.
  for (const QString& url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("not a url"), QString()}) {
    const FileResult r = get(*cache_, QUrl(url));
    EXPECT_FALSE(r.ok()) << url.toStdString();
  }
  EXPECT_EQ(cache_->entryCount(), 0);
}

TEST_F(ImageCacheTest, AtMostTenDownloadsAtOnceAndOneForTheSameUrl) {
  testsupport::ScriptedFault slow;
  slow.pathPrefix = QStringLiteral("/__images/");
  // Keeps the replies back long enough for the downloads to be counted while they are running.
  slow.delayMs = 400;
  service_->scriptFault(slow);
  std::vector<std::shared_ptr<std::optional<FileResult>>> pending;
  for (int i = 0; i < 15; ++i) pending.push_back(start(*cache_, image(QStringLiteral("p%1.png").arg(i))));
  // Joins the p0.png download already in flight. Of 16 calls, 10 run, 5 are queued, and this one
  // takes neither a slot nor a place in the queue.
  auto twin = start(*cache_, image(QStringLiteral("p0.png")));
  EXPECT_EQ(cache_->activeDownloads(), 10);
  EXPECT_EQ(cache_->queuedDownloads(), 5);
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(pending.begin(), pending.end(), [](const auto& s) { return s->has_value(); });
  }, 15000));
  ASSERT_TRUE(waitUntil([&] { return twin->has_value(); }));
  for (const auto& s : pending) EXPECT_TRUE((*s)->ok());
  EXPECT_EQ((*twin)->filePath, (*pending[0])->filePath);
  EXPECT_EQ(requestsFor(QStringLiteral("p0.png")), 1);
  EXPECT_EQ(cache_->activeDownloads(), 0);
}

TEST_F(ImageCacheTest, EntriesGoStaleAfter30Days) {
  ASSERT_TRUE(get(*cache_, image(QStringLiteral("s.png"))).ok());
  advance(std::chrono::hours(24 * 29));
  EXPECT_TRUE(get(*cache_, image(QStringLiteral("s.png"))).fromCache);
  // Now 31 days after the download. The hit on day 29 must not renew the entry's age, or it would
  // count as 2 days old here and still be served.
  advance(std::chrono::hours(24 * 2));
  const FileResult fresh = get(*cache_, image(QStringLiteral("s.png")));
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.fromCache);
  EXPECT_EQ(requestsFor(QStringLiteral("s.png")), 2);
}

TEST_F(ImageCacheTest, KeepsAtMost200EntriesDroppingTheLeastRecentlyUsed) {
  // Fills the cache to its limit without the network. The 1 ms steps give every entry its own time
  // of last use, so the order of eviction is certain.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(cache_->putFile(image(QStringLiteral("e%1.png").arg(i)), QByteArray("x")).ok());
    advance(1ms);
  }
  // Using e0 and e1 again moves them behind the rest, which leaves e2, last used at step 2, as the
  // oldest when new.png arrives as entry 201.
  const QString firstFile = get(*cache_, image(QStringLiteral("e0.png"))).filePath;  // used again
  const QString secondFile = get(*cache_, image(QStringLiteral("e1.png"))).filePath;
  advance(1ms);
  get(*cache_, image(QStringLiteral("e0.png")));
  advance(1ms);
  ASSERT_TRUE(get(*cache_, image(QStringLiteral("new.png"))).ok());
  EXPECT_EQ(cache_->entryCount(), 200);
  EXPECT_TRUE(QFileInfo::exists(firstFile));
  // e2 was the least recently used.
  EXPECT_TRUE(QFileInfo::exists(secondFile));
  EXPECT_EQ(QDir(cache_->directory()).entryList(QDir::Files).size(), 200);
  // Checked last, since this fetch downloads e2 again and so changes what the cache holds.
  EXPECT_FALSE(get(*cache_, image(QStringLiteral("e2.png"))).fromCache);
}

TEST_F(ImageCacheTest, TwoViewsOfOneUrlShareOneDownloadAndOneFile) {
  const QString url = image(QStringLiteral("shared.png?w=40&h=20")).toString();
  ErrorHandlingNetworkImage first(url, window());
  ErrorHandlingNetworkImage second(url, window());
  ASSERT_TRUE(waitUntil([&] {
    // Waits for both to leave the loading state, whichever way, so a failed load shows up in the
    // checks below and not as a timeout.
    return first.state() != ErrorHandlingNetworkImage::State::loading &&
           second.state() != ErrorHandlingNetworkImage::State::loading;
  }));
  EXPECT_EQ(first.state(), ErrorHandlingNetworkImage::State::loaded);
  EXPECT_EQ(second.state(), ErrorHandlingNetworkImage::State::loaded);
  EXPECT_EQ(first.image().size(), QSize(40, 20));
  // Both views asked before either had an answer, so a single request proves that they shared the
  // running download.
  EXPECT_EQ(requestsFor(QStringLiteral("shared.png")), 1);
  EXPECT_EQ(ResilientCacheManager::instance().entryCount(), 1);
  EXPECT_EQ(&ResilientCacheManager::instance(), &ResilientCacheManager::instance());
}

TEST_F(ImageCacheTest, NetworkImageFadesInAndShowsItsPlaceholderOtherwise) {
  ErrorHandlingNetworkImage loaded(image(QStringLiteral("fade.png")).toString(), window());
  loaded.setBoxSize(120, 60);
  EXPECT_TRUE(loaded.showsDefaultPlaceholder());
  ASSERT_TRUE(waitUntil([&] { return loaded.state() == ErrorHandlingNetworkImage::State::loaded; }));
  EXPECT_FALSE(loaded.showsPlaceholder());
  // Loaded but still transparent: the fade moves with advance(), not with the time spent waiting.
  // It is half way at 250 ms and complete at 500 ms.
  EXPECT_DOUBLE_EQ(loaded.imageOpacity(), 0.0);
  advance(250ms);
  EXPECT_NEAR(loaded.imageOpacity(), 0.5, 0.05);
  advance(250ms);
  EXPECT_DOUBLE_EQ(loaded.imageOpacity(), 1.0);
  // The hint follows the box that was set, not the size of the picture.
  EXPECT_EQ(loaded.sizeHint(), QSize(120, 60));

  testsupport::ScriptedFault missing;
  missing.pathPrefix = QStringLiteral("/__images/");
  missing.status = 404;
  // Scripted only after the first picture has loaded, because the prefix matches every picture on
  // the service.
  service_->scriptFault(missing);
  ErrorHandlingNetworkImage tinted(image(QStringLiteral("gone.png")).toString(), window());
  ErrorHandlingNetworkImage custom(image(QStringLiteral("gone2.png")).toString(), window());
  auto* placeholder = new QLabel(QStringLiteral("no picture"));
  custom.setPlaceholder(placeholder);
  custom.resize(200, 100);
  // A child reports isVisible() only when its parents are shown too, so this view is given a size
  // and shown before its label is checked.
  custom.show();
  ErrorHandlingNetworkImage empty(image(QStringLiteral("gone3.png")).toString(), window());
  empty.setShowDefaultPlaceholder(false);
  ASSERT_TRUE(waitUntil([&] {
    return tinted.state() == ErrorHandlingNetworkImage::State::failed &&
           custom.state() == ErrorHandlingNetworkImage::State::failed &&
           empty.state() == ErrorHandlingNetworkImage::State::failed;
  }));
  EXPECT_TRUE(tinted.showsDefaultPlaceholder());
  EXPECT_FALSE(custom.showsDefaultPlaceholder());
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_EQ(placeholder->geometry().center(), custom.rect().center());
  EXPECT_FALSE(empty.showsDefaultPlaceholder());
  // With the default turned off there is nothing to draw, yet the view still counts as showing its
  // placeholder, since it has no picture.
  EXPECT_TRUE(empty.showsPlaceholder());
}

TEST_F(ImageCacheTest, AvatarLoadsANetworkPictureAndLogsAFailure) {
  app::UserAvatar avatar(image(QStringLiteral("face.png")).toString(), QStringLiteral("Ada Lovelace"), 16);
  EXPECT_EQ(avatar.shownText(), QString());  // a picture: never the initials
  ASSERT_TRUE(waitUntil([&] { return avatar.showsImage(); }));

  testsupport::ScriptedFault missing;
  missing.pathPrefix = QStringLiteral("/__images/");
  missing.status = 404;
  service_->scriptFault(missing);
  app::UserAvatar broken(image(QStringLiteral("gone.png")).toString(), QStringLiteral("Ada Lovelace"), 16);
  // The log line marks the end of the failed load, so the checks that follow look at the final
  // state and not at one still loading.
  ASSERT_TRUE(waitUntil([&] { return !messages(QStringLiteral("UserAvatar")).empty(); }));
  EXPECT_TRUE(messages(QStringLiteral("UserAvatar")).back().startsWith(
      QStringLiteral("Error loading avatar image: ")));
  EXPECT_FALSE(broken.showsImage());
  EXPECT_EQ(broken.shownText(), QString());
}


TEST_F(ImageCacheTest, APictureOverItsCapOrPastItsDeadlineFailsAndFreesItsSlot) {
  testsupport::HostileHttpServer hostile;
  // The shared start of the replies: the status line and one header. Each route adds its own last
  // headers and the blank line that ends them.
  const QByteArray png = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
  // This reply gives no length, so the cap has to act on the bytes received. The next one
  // announces 1073741824 bytes, which is 1 GiB.
  hostile.on("/endless", {png + "Connection: close\r\n\r\n", {}, true});
  hostile.on("/huge", {png + "Content-Length: 1073741824\r\n\r\n", {}, true});
  hostile.on("/stall", {});
  for (const char* path : {"/endless", "/huge"}) {
    SCOPED_TRACE(path);
    const FileResult failed = get(*cache_, hostile.url(QString::fromLatin1(path)));
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error.contains("larger than")) << failed.error.toStdString();
    EXPECT_EQ(cache_->activeDownloads(), 0);
    EXPECT_EQ(cache_->entryCount(), 0);
  }
  // Covers both replies together and shows that the transfers were cut off near the cap and not
  // read on with the data thrown away.
  EXPECT_LT(hostile.sent(), 4 * ResilientCacheManager::kMaxPictureBytes);

  // Ten stalled pictures take every slot; at their deadline they fail and
  // the picture queued behind them loads.
  std::vector<std::shared_ptr<std::optional<FileResult>>> stalled;
  for (int i = 0; i < ResilientCacheManager::kMaxDownloads; ++i) {
    // The number in the query makes each URL different; equal URLs would share one download and
    // leave slots free.
    stalled.push_back(start(*cache_, hostile.url(QStringLiteral("/stall?%1").arg(i))));
  }
  auto queued = start(*cache_, image(QStringLiteral("behind.png")));
  EXPECT_EQ(cache_->queuedDownloads(), 1);
  // The network opens at most six connections to one host.
  ASSERT_TRUE(waitUntil([&] { return hostile.connections() >= 6; }));
  // One second short of the deadline the queued picture must still be waiting. The last second
  // then ends the stalled downloads and lets it start.
  advance(ResilientCacheManager::kDownloadDeadline - 1s);
  EXPECT_FALSE(queued->has_value());
  advance(1s);
  ASSERT_TRUE(waitUntil([&] { return queued->has_value(); }, 10000));
  EXPECT_TRUE((*queued)->ok()) << (*queued)->error.toStdString();
  for (const auto& slot : stalled) {
    // No further wait is needed: the stalled downloads began together, so their deadline has
    // passed for each of them.
    ASSERT_TRUE(slot->has_value());
    EXPECT_FALSE((*slot)->ok());
  }
  EXPECT_EQ(cache_->activeDownloads(), 0);
}

// Another program can leave a link, a FIFO, a device or a huge file where
// the cache keeps its index or a picture: none is followed or read whole;
// each is set aside, taken as missing, and replaced by a file of the cache's own.
TEST_F(ImageCacheTest, APoisonedIndexOrPictureIsSetAsideAndTakenAsMissing) {
  const QUrl url = image(QStringLiteral("poisoned.png"));
  struct Target {
    // One kind of file to replace: whether it is the index or a picture, and a size one byte over
    // the cap for that kind.
    const char* name;
    bool index;
    qint64 oversized;
  };
  const std::vector<Target> targets = {{"the index", true, ResilientCacheManager::kMaxIndexBytes + 1},
                                       {"a cached picture", false, ResilientCacheManager::kMaxPictureBytes + 1}};
  for (const Target& target : targets) {
    for (const testsupport::Poison& poison : testsupport::poisonsFor(target.oversized)) {
      SCOPED_TRACE(std::string(poison.name) + " as " + target.name);
      QTemporaryDir dir;
      const QString canary = dir.filePath("canary.json");
      // A well-formed index with an entry for another URL, kept outside the cache. If a link to it
      // were followed, its entry would be taken in and the count below would not be 1.
      const QByteArray canaryText = R"({"entries":[{"url":"http://x.test/a.png","file":"a.png","fetchedAt":1,"lastUsed":1}]})";
      {
        // The block closes the file, so its text is on disk before anything links to it.
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(canaryText);
      }
      const QString base = dir.filePath("cache");
      QString path;
      {
        // Stores the picture, then closes at the end of the block. A manager still open could
        // write its index over the planted file.
        ResilientCacheManager cache(base);
        const FileResult stored = get(cache, url);
        ASSERT_TRUE(stored.ok());
        path = target.index ? base + "/libCachedImageData.json" : stored.filePath;
      }
      ASSERT_TRUE(QFile::remove(path));
      // Declared outside the call so that whatever make() puts in it lives through the read and
      // the final check.
      std::unique_ptr<testsupport::FifoTrap> trap;
      // Not every system can make every kind. Moving on with continue keeps the remaining
      // combinations running, where GTEST_SKIP would leave the whole test.
      if (!poison.make(path, canary, trap)) {
        std::cout << "[  SKIPPED ] cannot make " << poison.name << " here\n";
        continue;
      }
      // Taken before the manager is built, because the index may already be reported while it is
      // being constructed.
      const size_t logged = messages(QStringLiteral("ResilientCacheManager")).size();
      QElapsedTimer reading;
      reading.start();
      ResilientCacheManager cache(base);
      const FileResult again = get(cache, url);
      // Real elapsed time, not the time moved by advance(): a read that waits on a FIFO or runs
      // through a device would show up here.
      EXPECT_LT(reading.elapsed(), 5000);
      std::cout << "[ poisoned ] " << poison.name << " as " << target.name << ": read in " << reading.elapsed()
                << " ms\n";
      ASSERT_TRUE(again.ok()) << again.error.toStdString();
      EXPECT_FALSE(again.fromCache);
      EXPECT_GT(messages(QStringLiteral("ResilientCacheManager")).size(), logged);
      // Just the picture fetched again: it replaced its old entry, and nothing came in from the
      // canary.
      EXPECT_EQ(cache.entryCount(), 1);
      testsupport::expectSetAside(path, canary, canaryText, trap);
    }
  }
}

}  // namespace
}  // namespace viewkit
