// GoogleTest's main with one rule more: a run in which no test ran fails. A filter that matches
// nothing (a renamed suite, a slip in a test entry's --gtest_filter) would otherwise pass as a
// run without failures.
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) return result;
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fputs("No test ran: the filter matches none of this program's tests\n", stderr);
        return 1;
    }
    return result;
}
