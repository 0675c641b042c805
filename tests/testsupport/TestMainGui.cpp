#include "api/NetworkSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    kestrik::initializeNetworking();
    // Widget tests need no display: default to the offscreen platform. Desktop tests run on
    // the test session's display when there is one.
    const bool usesDisplay =
        !qEnvironmentVariableIsEmpty("KESTRIK_TEST_USES_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !usesDisplay) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
