/*
 * Gives each launcher test a working folder of its own, plus the file, hash and descriptor helpers
 * the tests share. SetUp creates and enters the folder and puts its path in one file-level string,
 * which gba_game passes on as the descriptor's program folder. A descriptor made before SetUp or
 * after TearDown therefore gets null there.
 */
#include "fixture.h"

#include <fstream>
#include <iterator>

#include "launcher/model/launcher_files.h"
#include "launcher/model/sha1.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {
// The running test's scratch folder, which its descriptors give as the program's folder.
std::string g_scratch_program_dir;
} // namespace

const char* scratch_program_dir() { return g_scratch_program_dir.empty() ? nullptr : g_scratch_program_dir.c_str(); }

void LauncherTempDir::SetUp() {
    old_cwd_ = fs::current_path();
    scratch_.emplace("tolvane-launcher");
    dir = scratch_->path();
    fs::current_path(dir);
    // Remembered media and bindings are written beside the program: here, not beside the
    // test executable where every launcher test would read them.
    g_scratch_program_dir = dir.string();
}

void LauncherTempDir::TearDown() {
    g_scratch_program_dir.clear();
    // Leave the scratch folder before its owner is destroyed, so the process is not still standing
    // in it.
    fs::current_path(old_cwd_);
    scratch_.reset();
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha1_of(const std::vector<uint8_t>& data) {
    uint8_t d[20];
    quarnui_sha1_compute(data.data(), data.size(), d);
    // 20 digest bytes make 40 hex digits, and one more char holds the terminator.
    char hex[41];
    quarnui_sha1_hex(d, hex);
    return hex;
}

QuarnLauncherCGame gba_game(const char* sidecar_name) {
    QuarnLauncherCGame g = {};
    g.title = "Test Game";
    g.region = "JPN";
    g.system_name = "GAME BOY ADVANCE";
    g.players = 1;
    g.bios_applies = 1;
    g.screen_model_offered = 1;
    g.rom_sidecar_name = sidecar_name;
    // Borrowed from the file-level string, so the descriptor must not be used past the test's
    // TearDown.
    g.program_dir = scratch_program_dir();
    g.ff_min = 2;
    g.ff_max = 10;
    return g;
}
