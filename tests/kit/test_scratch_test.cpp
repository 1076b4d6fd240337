// Every test process runs in a scratch folder of its own: the user's home, XDG folders,
// temporary folder and display stay out of reach, and the folder goes when the tests pass and
// stays, named, when one fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/settings.h"
#include "support/program_runs.h"
#include "support/scratch_dir.h"
#include "support/test_scratch.h"

namespace fs = std::filesystem;
using tolvane_test::ProcessScratch;

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

// The variables a scratch touches, as they are now.
std::vector<std::optional<std::string>> snapshot() {
    std::vector<std::optional<std::string>> out;
    for (const auto& [var, sub] : ProcessScratch::folders()) out.push_back(env(var));
    for (const char* var : ProcessScratch::cleared()) out.push_back(env(var));
    return out;
}

bool inside(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The lines of `env` run under the given environment, as the program a test starts sees them.
std::string child_environment(const std::vector<std::string>& environment) {
    tolvane::platform::SpawnOptions o;
    o.timeout_ms = 20000;
    o.capture_output = true;
    o.environment = environment;
    const auto r = tolvane::platform::spawn_process({"env"}, o);
    return r.started && r.exit_code == 0 ? r.output : std::string();
}

} // namespace

// This very process: test_main.cpp made the folders before the first test, and a program the
// test starts inherits them.
TEST(TestScratch, ThisProcessAndItsChildrenLiveInsideOneScratchFolder) {
    const auto home = env("HOME");
    ASSERT_TRUE(home) << "HOME is not set";
    const fs::path root = fs::path(*home).parent_path();
    EXPECT_EQ(root.filename().string().rfind("tolvane_test_kit_test_scratch_test_", 0), 0u) << root;
    const std::string seen = "\n" + child_environment({});
    for (const auto& [var, sub] : ProcessScratch::folders()) {
        const auto value = env(var);
        ASSERT_TRUE(value) << var;
        EXPECT_EQ(fs::path(*value), root / sub) << var;
        EXPECT_TRUE(fs::is_directory(*value)) << var;
        EXPECT_NE(seen.find(std::string(var) + "=" + *value + "\n"), std::string::npos) << var << " in\n" << seen;
    }
    for (const char* var : ProcessScratch::cleared()) {
        EXPECT_FALSE(env(var)) << var << " reaches the tests: " << *env(var);
        EXPECT_EQ(seen.find(std::string("\n") + var + "="), std::string::npos) << var << " reaches a child";
    }
    EXPECT_TRUE(inside(fs::temp_directory_path(), root)) << fs::temp_directory_path();
    const fs::path temp = tolvane::platform::temp_folder(tolvane::platform::read_settings().platform);
    EXPECT_TRUE(inside(temp, root)) << temp;
    const tolvane_test::ScratchDir dir("scratch_check");
    EXPECT_TRUE(inside(dir.path(), root)) << dir.path();
}

// A scratch made below a given temporary folder, finished one way or the other: the folder goes
// or stays, the environment is as it was before (a variable that was unset is unset again), and
// a kept folder is named where ctest shows it.
TEST(TestScratch, FinishingRemovesOrKeepsTheFolderAndPutsTheEnvironmentBack) {
    const tolvane_test::ScratchDir base("scratch_base");
    const struct {
        const char* what;
        bool passed;
        bool read_only_folder; // a test left a folder it cannot write into
        bool kept;
    } cases[] = {
        {"passed", true, false, false},
        {"passed, a read-only folder inside", true, true, false},
        {"failed", false, false, true},
    };
    const auto outer = snapshot();
    const auto outer_tmp = env("TMPDIR");
    for (const auto& c : cases) {
        ::setenv("TMPDIR", base.path().c_str(), 1);
        ::setenv("DISPLAY", ":42", 1);
        ::unsetenv("XDG_DATA_HOME");
        const auto before = snapshot();
        ::testing::internal::CaptureStderr();
        std::optional<ProcessScratch> s;
        s.emplace("/some/where/probe_test");
        std::string why;
        ASSERT_TRUE(s->ready(&why)) << c.what << ": " << why;
        const fs::path root = s->path();
        EXPECT_EQ(root.parent_path(), base.path()) << c.what;
        EXPECT_EQ(root.filename().string().rfind("tolvane_test_probe_test_", 0), 0u) << root;
        EXPECT_EQ(env("HOME"), (root / "home").string()) << c.what;
        EXPECT_EQ(env("XDG_DATA_HOME"), (root / "data").string()) << c.what;
        EXPECT_EQ(env("TMPDIR"), (root / "tmp").string()) << c.what;
        EXPECT_FALSE(env("DISPLAY")) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat((root / "runtime").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "the runtime folder is the user's alone";
        std::ofstream(root / "home" / ".somerc") << "x";
        fs::create_directories(root / "tmp" / "deep" / "er");
        std::ofstream(root / "tmp" / "deep" / "er" / "f") << "x";
        if (c.read_only_folder) fs::permissions(root / "tmp" / "deep", fs::perms::owner_read | fs::perms::owner_exec);
        s->finish(c.passed);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(root), c.kept) << c.what;
        EXPECT_EQ(said.find(root.string()) != std::string::npos, c.kept) << c.what << ": " << said;
        EXPECT_EQ(snapshot(), before) << c.what;
        s.reset();
        EXPECT_EQ(fs::exists(root), c.kept) << c.what << ": a second finish changes nothing";
        if (c.kept) fs::remove_all(root);
    }
    set_env("TMPDIR", outer_tmp);
    for (std::size_t i = 0; i < ProcessScratch::folders().size(); ++i)
        set_env(ProcessScratch::folders()[i].first, outer[i]);
    for (std::size_t i = 0; i < ProcessScratch::cleared().size(); ++i)
        set_env(ProcessScratch::cleared()[i], outer[ProcessScratch::folders().size() + i]);
}

TEST(TestScratch, NoFolderBelowATemporaryFolderThatIsNotThereLeavesTheEnvironmentAlone) {
    const tolvane_test::ScratchDir base("scratch_missing");
    const auto outer_tmp = env("TMPDIR");
    ::setenv("TMPDIR", (base.path() / "gone").c_str(), 1);
    const auto before = snapshot();
    {
        ProcessScratch s("probe_test");
        std::string why;
        EXPECT_FALSE(s.ready(&why));
        EXPECT_NE(why.find((base.path() / "gone").string()), std::string::npos) << why;
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(snapshot(), before);
    set_env("TMPDIR", outer_tmp);
}

// Run only as a child of the test below: it writes into every folder of its scratch, then
// passes or fails as the parent asks.
TEST(TestScratchChild, DISABLED_WritesEverywhere) {
    for (const auto& [var, sub] : ProcessScratch::folders())
        std::ofstream(fs::path(std::getenv(var)) / "left.txt") << var;
    const tolvane_test::ScratchDir dir("child_dir");
    dir.write("inner.txt", "x");
    EXPECT_EQ(env("SCRATCH_CHILD_FAILS"), std::nullopt) << "failing as asked";
}

// Through a real test program: a passing run leaves its temporary folder as it found it, a
// failing one leaves its scratch folder (the failed test's own folder inside it) and names it.
TEST(TestScratch, ATestProgramLeavesNothingWhenItPassesAndNamesWhatItKeepsWhenItFails) {
    const tolvane_test::ScratchDir base("scratch_runs");
    const std::string exe = tolvane::platform::executable_path().string();
    for (const bool fails : {false, true}) {
        const fs::path tmp = base.path() / (fails ? "failing" : "passing");
        fs::create_directories(tmp);
        std::vector<std::string> settings = {"TMPDIR=" + tmp.string()};
        if (fails) settings.push_back("SCRATCH_CHILD_FAILS=1");
        tolvane::platform::SpawnOptions o;
        o.timeout_ms = 60000;
        o.capture_output = true;
        o.environment = tolvane_test::environment_with(settings);
        const auto r = tolvane::platform::spawn_process(
            {exe, "--gtest_also_run_disabled_tests", "--gtest_filter=TestScratchChild.DISABLED_WritesEverywhere"}, o);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, fails ? 1 : 0) << r.output;
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path());
        if (!fails) {
            EXPECT_TRUE(left.empty()) << left.front() << "\n" << r.output;
            continue;
        }
        ASSERT_EQ(left.size(), 1u) << r.output;
        EXPECT_NE(r.output.find("test scratch folder kept: " + left[0].string()), std::string::npos) << r.output;
        EXPECT_TRUE(fs::exists(left[0] / "home" / "left.txt"));
        EXPECT_TRUE(fs::exists(left[0] / "state" / "left.txt"));
        bool inner = false;
        for (const auto& e : fs::directory_iterator(left[0] / "tmp"))
            inner = inner || fs::exists(e.path() / "inner.txt");
        EXPECT_TRUE(inner) << "the failed test's own folder is kept too";
    }
}
