#include "support/testdata.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tolvane_test {
namespace {

// Every test process, and every program it starts, keeps the per-user state folder (self-heal
// reports, rescued saves) and settings folder (config.ini, remembered paths) in temporary
// folders of its own: never in the developer's home and never beside the test data.
struct StateHome {
    fs::path dir;
    StateHome() {
        dir = fs::temp_directory_path() / ("tolvane_test_state_" + std::to_string(::getpid()));
        fs::create_directories(dir / "config");
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    ~StateHome() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
StateHome g_state_home;

} // namespace

fs::path state_home() { return g_state_home.dir; }

fs::path testdata_dir() {
    const char* env = std::getenv("TOLVANE_TESTDATA");
    fs::path dir = (env && *env) ? fs::path(env) : fs::path(TOLVANE_TESTDATA_DIR_DEFAULT);
    if (!fs::is_directory(dir)) {
        ADD_FAILURE() << "test data folder missing: " << dir
                      << " (set TOLVANE_TESTDATA to a folder of the same layout)";
    }
    return dir;
}

fs::path testdata_file(const std::string& relative) {
    fs::path p = testdata_dir() / relative;
    if (!fs::exists(p)) ADD_FAILURE() << "test data file missing: " << p;
    return p;
}

fs::path cartridge_dir() { return fs::path(TOLVANE_CARTRIDGE_DIR); }

fs::path cartridge(const std::string& name) {
    fs::path p = cartridge_dir() / name / (name + ".gba");
    if (!fs::exists(p)) ADD_FAILURE() << "cartridge not built: " << p;
    return p;
}

fs::path project_bios() {
    fs::path p = cartridge_dir() / "bios" / "tolvane_bios.bin";
    if (!fs::exists(p)) ADD_FAILURE() << "BIOS image not built: " << p;
    return p;
}

fs::path program_path() { return fs::path(TOLVANE_PROGRAM_PATH); }
fs::path full_disk_library() { return fs::path(TOLVANE_FULL_DISK_LIBRARY); }
fs::path source_dir() { return fs::path(TOLVANE_SOURCE_DIR); }

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace tolvane_test
