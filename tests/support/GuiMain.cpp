// GoogleTest under a QApplication (on the offscreen platform CTest sets) with
// the message layer running, for the tests of windows.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
