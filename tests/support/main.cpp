// The tests' entry: no Windows error dialog may ever wait for a click, and a child process runs
// its function instead of the tests.
#include "support/child.h"

#include <gtest/gtest.h>

#include <windows.h>

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    if (const std::optional<int> exitCode = norvale_test::RunChildIfNamed(argc, argv)) {
        return *exitCode;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
