#include "runtime/session/diagnostic_identity.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "runtime/session/replay_hash.h"
#include "tolvane_build_revision.h"

namespace tolvane {
namespace {

constexpr uint64_t kMaxIniBytes = 1u << 20;
// What config.ini lines are trimmed of.
constexpr std::string_view kIniBlanks = " \t\r";

std::string hash_file(const std::string& path) {
    if (path.empty()) return "unknown";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(tolvane::platform::open_regular_file(path.c_str(), "rb"), std::fclose);
    if (!f) return "unknown";
    std::vector<char> block(1u << 20);
    debug::ReplayHash h;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), f.get());
        if (n == 0) break;
        h.update(block.data(), n);
    }
    if (std::ferror(f.get())) return "unknown";
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h.finish());
    return text;
}

} // namespace

bool diagnostic_replay_setting(const std::string& ini_path, bool default_value) {
    // Only an ordinary file of settings size is read: a pipe planted as config.ini blocks nothing.
    std::string text;
    if (platform::read_settings_file(ini_path, &text, kMaxIniBytes) != platform::FileReadResult::ok) return default_value;
    std::istringstream in(text);
    bool result = default_value;
    bool wanted = false;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw, kIniBlanks);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            wanted = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), kIniBlanks) == "Diagnostics";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!wanted || eq == std::string::npos) continue;
        if (trim(line.substr(0, eq), kIniBlanks) != "replay_capture") continue;
        result = trim(line.substr(eq + 1), kIniBlanks) != "0";
    }
    return result;
}

const char* diagnostic_engine_revision() { return TOLVANE_BUILD_REVISION; }

std::string diagnostic_executable_hash() { return hash_file(platform::executable_path().string()); }

} // namespace tolvane
