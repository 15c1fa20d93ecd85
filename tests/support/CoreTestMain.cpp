#include "tests/support/TemporaryRepository.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    isolateGitConfiguration();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
