// The session's diagnostics report: when it is written, what it holds, the eight it keeps,
// and a write that fails reported as a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "runtime/host/json_reader.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/run_options.h"
#include "runtime/session/session_report.h"
#include "scratch_folder.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// The report's folder is relative to the working folder.
struct SessionReport : ScratchWorkingFolderTest {
    // The variable belongs to the whole process, so leaving it set would turn reports on for
    // whichever test runs next.
    void TearDown() override {
        ::unsetenv("TOLVANE_SESSION_DIAGNOSTICS");
        ScratchWorkingFolderTest::TearDown();
    }
    // The error_code overload turns a folder that does not exist into an empty list instead of an
    // exception. Directory order is unspecified, so the names are sorted; every entry is listed,
    // temporary files included.
    std::vector<fs::path> reports() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "diagnostics", ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Settings are read on every call, after the test has changed the environment. The text
    // returned is that of the last name in sorted order, so a test that wants its own report
    // clears the folder first; with no entry the result is an empty string.
    std::string written(const RunOptions& o, const char* reason, uint64_t frame, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        write_session_diagnostics(o, hub, reason, frame, tolvane::platform::read_settings().session);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        const auto r = reports();
        return r.empty() ? std::string() : get((dir / "diagnostics" / r.back()).string());
    }
    TouchHub hub;
};

void braces(void (*append)(void*, const char*, uint64_t), void* user) { append(user, "{}", 2); }
// Does not call append at all, which the report has to show as a null game part.
void nothing(void (*)(void*, const char*, uint64_t), void*) {}
// The lengths are counted by hand, 6 for {"hp": and 2 for 3}, and the two pieces must join up as
// {"hp":3}.
void pieces(void (*append)(void*, const char*, uint64_t), void* user) {
    append(user, "{\"hp\":", 6);
    append(user, "3}", 2);
}

TEST_F(SessionReport, TheSwitch) {
    RunOptions o;
    o.write_game_diagnostics = braces;
    // A leading 0 turns the report off whatever follows it: 0yes is off like 0, while yes is on
    // like 1.
    const struct {
        const char* value; // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        fs::remove_all(dir / "diagnostics");
        if (c.value) ::setenv("TOLVANE_SESSION_DIAGNOSTICS", c.value, 1);
        else ::unsetenv("TOLVANE_SESSION_DIAGNOSTICS");
        std::string err;
        EXPECT_EQ(!written(o, "exit", 7, &err).empty(), c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(err.empty(), !c.on) << err;
    }
    // A game with neither a touch record nor a writer never has a report.
    ::setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    fs::remove_all(dir / "diagnostics");
    EXPECT_EQ(written(RunOptions{}, "exit", 7), "");
    EXPECT_FALSE(fs::exists(dir / "diagnostics"));
}

TEST_F(SessionReport, Contents) {
    ::setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    // The last reason holds two quotes and a backslash, and each must gain a backslash in
    // reason_json or the report would not parse.
    const struct {
        void (*writer)(void (*)(void*, const char*, uint64_t), void*);
        const char* reason;
        std::string game;
        std::string reason_json;
    } cases[] = {
        {braces, "exit", "{}", "exit"},
        {nothing, "terminating", "null", "terminating"},
        {pieces, "exit", "{\"hp\":3}", "exit"},
        {braces, "odd \"reason\"\\", "{}", "odd \\\"reason\\\"\\\\"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "diagnostics");
        RunOptions o;
        o.write_game_diagnostics = c.writer;
        std::string err;
        const std::string text = written(o, c.reason, 42, &err);
        ASSERT_FALSE(text.empty()) << err;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The time changes from run to run and is left out.
        EXPECT_EQ(text.rfind("{\"reason\":\"" + c.reason_json + "\",\"unix_time\":", 0), 0u) << text;
        EXPECT_NE(text.find(",\"frame\":42,\"touch\":{"), std::string::npos) << text;
        EXPECT_NE(text.find(",\"game\":" + c.game + "}\n"), std::string::npos) << text;
        json::Value v;
        std::string why;
        EXPECT_TRUE(json::parse(text, v, &why)) << why << "\n" << text;
        const auto r = reports();
        // reports() lists every entry, so a count of one also means that no temporary file stayed
        // behind.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NE(err.find("[tolvane:runtime] session diagnostics (" + std::string(c.reason) + "): diagnostics/" +
                           r[0].string() + " (" + std::to_string(text.size()) + " bytes)\n"),
                  std::string::npos)
            << err;
    }
}

TEST_F(SessionReport, KeepsTheEightNewest) {
    ::setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    fs::create_directories(dir / "diagnostics");
    // Ten names, 100000000 to 100000009, and the new report make eleven. Eight stay, so those
    // ending in 0, 1 and 2 go and the one ending in 3 comes first.
    for (int i = 0; i < 10; ++i) put(p("diagnostics/session-10000000" + std::to_string(i) + "-1-exit.json"), "{}");
    // This name sorts before the other session- names, so a cleanup that counted it would delete
    // it first.
    put(p("diagnostics/session-1-1-exit.json.tmp"), "left over");
    put(p("diagnostics/other.json"), "{}");
    RunOptions o;
    o.write_game_diagnostics = braces;
    written(o, "exit", 3);
    const auto r = reports();
    std::vector<std::string> sessions;
    for (const auto& f : r)
        if (f.extension() == ".json" && f.string().rfind("session-", 0) == 0) sessions.push_back(f.string());
    ASSERT_EQ(sessions.size(), 8u);
    EXPECT_EQ(sessions[0], "session-100000003-1-exit.json");
    EXPECT_TRUE(fs::exists(dir / "diagnostics" / "session-1-1-exit.json.tmp"));
    EXPECT_TRUE(fs::exists(dir / "diagnostics" / "other.json"));
}

TEST_F(SessionReport, AFailedWriteIsReported) {
    ::setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    // A plain file here makes the folder impossible to create, even for a root user whom
    // permission bits would not stop.
    put(p("diagnostics"), "a file where the folder should be");
    RunOptions o;
    o.write_game_diagnostics = braces;
    std::string err;
    written(o, "exit", 1, &err);
    EXPECT_NE(err.find("[tolvane:runtime] session diagnostics write FAILED: diagnostics/session-"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("session diagnostics (exit)"), std::string::npos) << err;
}

} // namespace
