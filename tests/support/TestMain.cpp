#include "support/TempEnv.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Never touch the real user's settings or data, whatever a test forgets to set.
    kivo::test::TempEnv isolation;
    return RUN_ALL_TESTS();
}
