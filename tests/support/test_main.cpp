// The main of every test program. Each process runs in a scratch folder of its own: HOME, the
// XDG folders and TMPDIR point inside it before the first test, so neither the tests nor the
// programs they start read or write the user's settings, saves, replays or caches, or leave
// files in the system's temporary folder. No test reaches the caller's display either: a window
// test starts its own X server. The folder goes when every test passed and stays, its path
// printed, when one failed (or the process died), for a person to look into.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "support/test_scratch.h"

int main(int argc, char** argv) {
    // A death test's child process (the "threadsafe" style runs the program again) lives in its
    // parent's scratch folder already.
    bool death_test_child = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) death_test_child = true;
    std::optional<tolvane_test::ProcessScratch> scratch;
    if (!death_test_child) {
        std::string why;
        scratch.emplace(argc > 0 ? argv[0] : "test");
        if (!scratch->ready(&why)) {
            std::fprintf(stderr, "no scratch folder for the tests: %s\n", why.c_str());
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (scratch) scratch->finish(result == 0);
    return result;
}
