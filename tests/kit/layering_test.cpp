// The layering check CI runs over src/: which includes between the launcher's folders it lets
// through and which it lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

// Lays out tiny source trees on disk, runs the layering script over each one as a separate python3
// process, and judges it by its exit code and printed text. Both tests take the same path: a table
// row goes to a tree writer, check runs the script on that tree, and the row says whether a
// violation must be reported. The rows of a test share one root folder, so a writer has to empty
// it before it lays down the next tree.
tolvane::platform::SpawnResult check(const fs::path& root) {
    const std::string script = (tolvane_test::source_dir() / "scripts/layering.py").string();
    return tolvane::platform::spawn_process({"python3", script, root.string()}, 60000, true);
}

// A tree of one launcher file that includes one header of another launcher folder (both exist).
void write_tree(const fs::path& root, const std::string& from, const std::string& to) {
    // Without this, the files of the previous row would still be there and could be listed again;
    // on the first row the root does not exist yet, which remove_all accepts.
    fs::remove_all(root);
    fs::create_directories(root / "src" / fs::path(from).parent_path());
    // An ofstream makes no folders, so both parents must exist first; for a row inside one folder,
    // such as shell to shell, this second call finds it made and does nothing.
    fs::create_directories(root / "src" / fs::path(to).parent_path());
    std::ofstream(root / "src" / to) << "#pragma once\n";
    std::ofstream(root / "src" / from) << "#include \"" << to << "\"\n";
}

TEST(Layering, LauncherFoldersIncludeDownwardOnly) {
    const tolvane_test::ScratchDir scratch("layering");
    const fs::path root = scratch / "tree";
    const struct {
        const char* from;
        const char* to;
        const char* listed; // the violation's text, or null: none
    } cases[] = {
        {"launcher/screens/a.cpp", "launcher/shell/b.h", nullptr},
        {"launcher/netplay/a.cpp", "launcher/model/b.h", nullptr},
        {"launcher/shell/a.cpp", "launcher/shell/b.h", nullptr},
        {"launcher/shell/a.cpp", "launcher/screens/b.h", "launcher/shell includes launcher/screens/b.h"},
        {"launcher/model/a.h", "launcher/input/b.h", "launcher/model includes launcher/input/b.h"},
        {"launcher/mods/a.cpp", "launcher/netplay/b.h", "launcher/mods includes launcher/netplay/b.h"},
        {"launcher/boot/a.cpp", "launcher/screens/b.h", "launcher/boot includes launcher/screens/b.h"},
        {"launcher/extras/a.cpp", "launcher/model/b.h", "launcher/extras is no folder of LAUNCHER_ORDER"},
    };
    for (const auto& c : cases) {
        write_tree(root, c.from, c.to);
        const auto r = check(root);
        // Stops the whole test, because without a started process the exit code and output say
        // nothing about the row.
        ASSERT_TRUE(r.started) << "python3 is needed for the check";
        if (c.listed) {
            EXPECT_EQ(r.exit_code, 1) << c.from << " -> " << c.to << "\n" << r.output;
            EXPECT_NE(r.output.find(c.listed), std::string::npos) << r.output;
            // The include is the file's first line, so the first listed row must print
            // src/launcher/shell/a.cpp:1: as its place.
            EXPECT_NE(r.output.find(std::string("src/") + c.from + ":1:"), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 0) << c.from << " -> " << c.to << "\n" << r.output;
        }
    }
}

} // namespace

namespace {

// A tree of one source file with this text, and the switch table's one row it may name.
void write_source(const fs::path& root, const std::string& file, const std::string& text) {
    fs::remove_all(root);
    fs::create_directories(root / "src" / "platform");
    fs::create_directories(root / "src" / fs::path(file).parent_path());
    std::ofstream(root / "src" / "platform" / "switch_list.h")
        << "TOLVANE_SWITCH(vsync, \"TOLVANE_VSYNC\", flag, \"off\", start, \"waits\")\n";
    std::ofstream(root / "src" / file) << text;
}

TEST(Layering, SwitchesAreReadInTheSettingsReaderAlone) {
    const tolvane_test::ScratchDir scratch("layering_switches");
    const fs::path root = scratch / "tree";
    const struct {
        const char* file;
        const char* text;
        bool listed;
    } cases[] = {
        {"platform/settings.cpp", "bool v = sw::vsync.on();\n", false},
        {"runtime/host/host_window.cpp", "bool v = env.vsync.on();\n", false},
        {"runtime/host/host_window.cpp", "// sw::vsync is read by the settings reader\n", false},
        {"runtime/host/host_present.cpp", "bool v = platform::sw::vsync.on();\n", true},
        {"runtime/session/session_run.cpp", "auto s = platform::switch_named(\"TOLVANE_VSYNC\");\n", true},
        {"ui/theme.cpp", "namespace sw = tolvane::platform::sw; bool v = sw::vsync.on();\n", true},
    };
    for (const auto& c : cases) {
        write_source(root, c.file, c.text);
        const auto r = check(root);
        ASSERT_TRUE(r.started) << "python3 is needed for the check";
        // Rows that must pass are judged by the absence of this one message, not by the exit code,
        // so another complaint about the small tree does not count against them.
        const bool listed = r.output.find("reads a switch outside src/platform/settings.cpp") != std::string::npos;
        EXPECT_EQ(listed, c.listed) << c.file << ": " << c.text << r.output;
        if (c.listed) {
            EXPECT_EQ(r.exit_code, 1) << r.output;
            EXPECT_NE(r.output.find(std::string("src/") + c.file + ":1:"), std::string::npos) << r.output;
        }
    }
}

} // namespace
