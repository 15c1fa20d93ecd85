/*
 * Runs the Google Test suite with a Qt application object alive, after shutting out personal Git
 * and application settings.
 */
#include "runtime/UserDefaults.h"
#include "tests/support/TemporaryRepository.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    isolateGitConfiguration();
    UserDefaults::enterTestMode();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
