// The function-length check CI runs over src/: which bodies it counts and which it leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

// Writes small C++ samples into a temporary directory, runs the Python length check on it with a
// limit of 150, and compares the exit code and printed names with what the samples should give.
// The two text builders make bodies of exact length, so the expected numbers are known in advance.
// The directory serves two runs: one with bodies over the limit, then one with only a short
// header.
std::string lines(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text + "\n";
    return out;
}

// A definition whose body, braces included, is `total` lines long.
std::string function(const std::string& head, int total, const std::string& filler = "    x += 1;") {
    // The opening brace shares the head's line and the closing one has its own, so 150 gives 1 +
    // 148 + 1 lines. The filler must be a single line for this to hold.
    return head + " {\n" + lines(total - 2, filler) + "}\n";
}

tolvane::platform::SpawnResult check(const fs::path& dir) {
    const std::string script = (tolvane_test::source_dir() / "scripts/function_length.py").string();
    return tolvane::platform::spawn_process({"python3", script, "--max", "150", dir.string()}, 60000, true);
}

TEST(FunctionLength, CountsBodiesNotBraces) {
    // The process id keeps test processes running at once out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("function_length_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the check reads it.
    std::ofstream(dir / "sample.cpp")
        << "#include <x>\n"
        << function("int at_the_limit(int x)", 150)
        << function("int one_over(int x)", 151)
        // Braces in strings, characters and comments, and a lambda, belong to the one body.
        << function("void quoted(int x)", 151, "    f(\"{{\", '}'); /* { */ // }")
        << "namespace outer {\nclass Widget {\npublic:\n"
        << function("    void inline_member() const", 152)
        << "};\n} // namespace outer\n"
        << "extern \"C\" {\n" << function("void c_entry(void)", 160) << "}\n"
        // A table is data, not a function, however long.
        << "const int kTable[] = {\n" << lines(300, "    1,") << "};\n"
        << function("void with_lambda()", 140, "    auto f = [] { return 1; };");
    const auto r = check(dir);
    ASSERT_TRUE(r.started) << "python3 is needed for the check";
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const struct {
        const char* name;
        bool listed;
    } cases[] = {{"at_the_limit", false}, {"one_over is 151", true}, {"quoted is 151", true},
                 {"Widget::inline_member is 152", false}, {"inline_member is 152", true},
                 {"c_entry is 160", true},  {"kTable", false}, {"with_lambda", false}};
    // Plain substring search: the two inline_member entries together require the name to be
    // printed without its class.
    for (const auto& c : cases)
        EXPECT_EQ(r.output.find(c.name) != std::string::npos, c.listed) << c.name << "\n" << r.output;

    // With the first sample still there, the second run would again exit with 1.
    fs::remove(dir / "sample.cpp");
    std::ofstream(dir / "short.h") << function("inline int fine()", 20);
    const auto clean = check(dir);
    EXPECT_EQ(clean.exit_code, 0) << clean.output;
    EXPECT_EQ(clean.output, "");
    fs::remove_all(dir);
}

} // namespace
