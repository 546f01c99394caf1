#include "LoopbackGuard.h"

#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need a QApplication; the offscreen platform unless the test
// environment asks for a real display (capture and input tests under Xvfb).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  testsupport::LoopbackGuard::install();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
