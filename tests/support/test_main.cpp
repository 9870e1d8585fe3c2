// The main of the test programs that do not pick a kernel set: GoogleTest's,
// with every skipped test named (support/skip_report.h).
#include <gtest/gtest.h>

#include "support/skip_report.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    lumaglide::test::reportSkips();
    return RUN_ALL_TESTS();
}
