// The build keeps the modules apart: a module compiles against its own include folder, where a
// header of a module above it, or another module's private header, is not found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(ModuleViews, AModuleReachesOnlyTheHeadersItMayInclude) {
    tolvane_test::ScratchDir scratch("module_views");
    const struct {
        const char* module;  // its include folder's name
        const char* header;
        bool builds;
    } cases[] = {
        {"gba", "armv4t/arm_cpu_state.h", true},
        {"gba", "platform/platform.h", true},
        {"gba", "runtime/session/snapshot.h", false},           // a module above it
        {"generated", "runtime/guest/arm_runtime.h", true},     // the module interface
        {"generated", "runtime/guest/runtime_control.h", false}, // the session's control
        {"recompiler", "runtime/guest/runtime_control.h", false},
        {"runtime_guest", "runtime/guest/runtime_control.h", true},
        {"game", "runtime/session/game_access.h", true},        // published by the session
        {"game", "runtime/session/snapshot.h", false},          // not published
        {"runtime_session", "runtime/host/host_window_state.h", false},  // private to the window
        {"launcher", "runtime/guest/arm_runtime.h", false},
        {"ui", "gba/gba_bus.h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " <- " + c.header);
        const fs::path probe = scratch.path() / "probe.cpp";
        std::ofstream(probe) << "#include \"" << c.header << "\"\n";
        const auto r = tolvane::platform::spawn_process(
            {TOLVANE_CXX, "-std=c++20", "-fsyntax-only", "-I" + (fs::path(TOLVANE_INCLUDE_VIEWS) / c.module).string(),
             probe.string()},
            120000, true);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code == 0, c.builds) << r.output;
        if (!c.builds) {
            EXPECT_NE(r.output.find("No such file"), std::string::npos) << r.output;
        }
    }
}

} // namespace
