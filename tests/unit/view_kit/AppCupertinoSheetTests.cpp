// The phone-style sheet opener: over the outermost window from a nested
// view, the content built inside the sheet, the value it closes with.
#include "TestWait.h"

#include "widgets/AppCupertinoSheet.h"
#include "widgets/DialogRoute.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(AppCupertinoSheet, OpensOverTheOutermostWindowAndResolvesToTheClosingValue) {
  QWidget window;
  window.resize(800, 600);
  // The nested view sits two levels below the window, so the check on the route's parent would
  // fail if the opener stopped at the immediate parent.
  auto* nested = new QWidget(new QWidget(&window));
  window.show();
  testsupport::drainEvents();

  QWidget* builtFor = nullptr;
  QLabel* content = nullptr;
  std::optional<QVariant> result;
  // The coroutine lambda captures nothing and takes its state as parameters. Parameters live in
  // the coroutine frame, while captures would live in the temporary closure, which is gone before
  // co_await resumes.
  [](QWidget* context, QWidget*& builtFor, QLabel*& content, std::optional<QVariant>& result) -> QCoro::Task<> {
    result = co_await app::showAppCupertinoSheet(context, [&](QWidget* sheetContext) {
      builtFor = sheetContext;
      content = new QLabel(QStringLiteral("content"));
      return content;
    });
  }(nested, builtFor, content, result);
  testsupport::drainEvents();

  ASSERT_NE(content, nullptr);
  app::DialogRoute* route = app::DialogRoute::of(content);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->parentWidget(), &window);
  EXPECT_TRUE(builtFor->isAncestorOf(content));
  EXPECT_FALSE(result.has_value());
  // The result arrives only once the coroutine has resumed, so it is waited for rather than read
  // straight after pop.
  ASSERT_TRUE(app::DialogRoute::pop(content, QStringLiteral("done")));
  ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->toString(), "done");
}
