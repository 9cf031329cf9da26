// Test main: every test program runs in a private temporary working directory,
// so the decoder's trace file never lands in the source or build tree.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    tessera::test::ScopedWorkingDir workingDir;
    return RUN_ALL_TESTS();
}
