// GoogleTest under a QCoreApplication with the message layer running, for the
// tests whose components deliver through the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/Messages.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  zc::platform::InitMessages();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
