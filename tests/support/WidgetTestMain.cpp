#include "runtime/UserDefaults.h"
#include "tests/support/TemporaryRepository.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests never need a display; the offscreen platform also keeps them repeatable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    isolateGitConfiguration();
    UserDefaults::enterTestMode();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
