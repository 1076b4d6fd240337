/*
 * Resolves the folders and files the tests use, either from environment variables read afresh at
 * each call or from paths fixed at build time. A failed check records a non-fatal gtest failure
 * and the path is still returned, so the calling test runs on with a path that may not exist.
 */
#include "support/testdata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tolvane_test {

// test_main.cpp points XDG_STATE_HOME into the process's scratch folder before the first test.
fs::path state_home() {
    const char* dir = std::getenv("XDG_STATE_HOME");
    if (!dir || !*dir) ADD_FAILURE() << "XDG_STATE_HOME is not set: the test runs outside its scratch folder";
    return dir ? fs::path(dir) : fs::path();
}

fs::path testdata_dir() {
    const char* env = std::getenv("TOLVANE_TESTDATA");
    // A variable set to the empty string counts as unset and gives the built-in default.
    fs::path dir = (env && *env) ? fs::path(env) : fs::path(TOLVANE_TESTDATA_DIR_DEFAULT);
    if (!fs::is_directory(dir)) {
        ADD_FAILURE() << "test data folder missing: " << dir
                      << " (set TOLVANE_TESTDATA to a folder of the same layout)";
    }
    return dir;
}

fs::path testdata_file(const std::string& relative) {
    // An absolute argument would replace the folder instead of being joined to it, as operator/
    // does for paths.
    fs::path p = testdata_dir() / relative;
    if (!fs::exists(p)) ADD_FAILURE() << "test data file missing: " << p;
    return p;
}

fs::path cartridge_dir() { return fs::path(TOLVANE_CARTRIDGE_DIR); }

fs::path cartridge(const std::string& name) {
    // cartridge("demo") gives demo/demo.gba below the cartridge folder.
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
    // Stream buffer iterators skip no whitespace, and a stream that did not open yields an empty
    // string without failing the test.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace tolvane_test
