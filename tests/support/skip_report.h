// Names every test that is skipped, on a line of its own on standard output
// ("skipped: Suite.Test: why"), in GoogleTest's brief output too, so that
// scripts/test can say at its end what did not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace lumaglide::test {

class SkipReport : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (!test.result()->Skipped()) return;
        std::string why;
        for (int i = 0; i < test.result()->total_part_count(); ++i)
            if (test.result()->GetTestPartResult(i).skipped()) why = test.result()->GetTestPartResult(i).message();
        for (char& c : why)
            if (c == '\n' || c == '\r') c = ' ';
        std::printf("skipped: %s.%s: %s\n", test.test_suite_name(), test.name(), why.c_str());
        std::fflush(stdout);
    }
};

// Adds the report to the program's listeners; after InitGoogleTest.
inline void reportSkips() { testing::UnitTest::GetInstance()->listeners().Append(new SkipReport); }

}  // namespace lumaglide::test
