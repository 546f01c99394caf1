/*
 * Posts 51 notifications from a worker thread and one more from the main thread, then checks how
 * they arrive. The posts queue up while the worker is joined, and the observer runs once the main
 * thread waits with its events being handled. Part numbers run from 1 to 52 across both threads,
 * so order can be read from the index.
 */
#include "TestWait.h"

#include "runner/upload/UploadNotificationCenter.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(UploadNotificationCenter, WorkerPostsReachObserversOnTheMainThreadInOrder) {
  runner::UploadNotificationCenter center;
  struct Heard {
    QString name;
    int part;
    bool onMainThread;
  };
  std::vector<Heard> heard;
  QObject::connect(&center, &runner::UploadNotificationCenter::posted,
                   [&](const QString& name, const QVariantMap& info) {
                     heard.push_back({name, info.value("partNumber").toInt(),
                                      QThread::currentThread() == qApp->thread()});
                   });

  std::unique_ptr<QThread> worker(QThread::create([&center] {
    for (int part = 1; part <= 50; ++part) {
      center.post(runner::kMacUploadProgressUpdated, {{"partNumber", part}});
    }
    center.post(runner::kMacUploadCompleted, {{"partNumber", 51}});
  }));
  worker->start();
  // Joining first fixes the order: the worker's 51 posts come before the main thread's part 52.
  worker->wait();
  // Posting from the main thread never calls an observer inside the post.
  center.post(runner::kMacRecordingEntryUpdate, {{"partNumber", 52}});
  EXPECT_EQ(heard.size(), 0u);

  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() == 52; }, 2000));
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].part, int(i) + 1);
    EXPECT_TRUE(heard[i].onMainThread);
  }
  // Index is part minus one: 49 is the last progress post.
  EXPECT_EQ(heard[49].name, runner::kMacUploadProgressUpdated);
  EXPECT_EQ(heard[50].name, runner::kMacUploadCompleted);
  EXPECT_EQ(heard[51].name, runner::kMacRecordingEntryUpdate);
}

}  // namespace
