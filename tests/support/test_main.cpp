// Test entry: every test process gets its own LOCALAPPDATA and HOME and a clean proxy environment, so
// no test touches real user data or another test's files.
#include <gtest/gtest.h>

#include "support/test_env.hpp"

int main(int argc, char** argv) {
    orvanta::testing::enter_sandbox();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    orvanta::testing::remove_sandbox();
    return status;
}
