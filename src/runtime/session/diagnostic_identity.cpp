/*
 * Answers whether to record and how many bytes recordings may take, and names the running build by
 * its revision and a hash of its executable. Both settings share one INI lookup that reads the
 * file again on each call, so nothing is cached between calls. For the budget the environment
 * comes first, then the INI file, then the built-in default. A file that cannot be read yields the
 * default or "unknown", not an error.
 */
#include "runtime/session/diagnostic_identity.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/settings.h"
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
        // Read in blocks of 1 MiB, so the executable is never held in memory whole.
        const std::size_t n = std::fread(block.data(), 1, block.size(), f.get());
        if (n == 0) break;
        h.update(block.data(), n);
    }
    // A read error also ends the loop with 0 bytes; without this test the hash of half a file
    // would pass for the real one.
    if (std::ferror(f.get())) return "unknown";
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h.finish());
    return text;
}

} // namespace

namespace {

// The last value of a key of [Diagnostics], trimmed; false without one.
bool diagnostics_value(const std::string& ini_path, const char* key, std::string* value) {
    // Only an ordinary file of settings size is read: a pipe planted as config.ini blocks nothing.
    std::string text;
    if (platform::read_settings_file(ini_path, &text, kMaxIniBytes) != platform::FileReadResult::ok) return false;
    std::istringstream in(text);
    bool found = false;
    bool wanted = false;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw, kIniBlanks);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // In "[Diagnostics]" the bracket closes at index 12, so 11 characters are taken.
            // Without a closing bracket the rest of the line is the name.
            wanted = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), kIniBlanks) == "Diagnostics";
            continue;
        }
        // The first equals sign splits the line. Comments after a value are not removed: "0 ; off"
        // is not "0".
        const std::size_t eq = line.find('=');
        if (!wanted || eq == std::string::npos) continue;
        if (trim(line.substr(0, eq), kIniBlanks) != key) continue;
        *value = trim(line.substr(eq + 1), kIniBlanks);
        // The scan goes on, so a later duplicate replaces this value.
        found = true;
    }
    return found;
}

// A budget in MiB as bytes: 0, or 16 to 1048576; false for anything else.
bool budget_bytes(const std::string& text, uint64_t* bytes) {
    // Seven digits are enough for 1048576 and keep stoull from overflowing; signs and blanks are
    // refused.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const uint64_t mib = std::stoull(text);
    if (mib != 0 && (mib < 16 || mib > 1048576)) return false;
    *bytes = mib << 20;
    return true;
}

} // namespace

bool diagnostic_replay_setting(const std::string& ini_path, bool default_value) {
    std::string value;
    return diagnostics_value(ini_path, "replay_capture", &value) ? value != "0" : default_value;
}

uint64_t diagnostic_recording_budget(const std::string& ini_path, const platform::SessionSettings& env) {
    uint64_t bytes = 0;
    const auto& given = env.diagnostics_budget_mib.text();
    // A malformed value falls through to the INI file, while a valid 0 returns at once.
    if (given && budget_bytes(*given, &bytes)) return bytes;
    std::string value;
    if (diagnostics_value(ini_path, "replay_budget_mib", &value) && budget_bytes(value, &bytes)) return bytes;
    return kDefaultRecordingBudget;
}

const char* diagnostic_engine_revision() { return TOLVANE_BUILD_REVISION; }

std::string diagnostic_executable_hash() { return hash_file(platform::executable_path().string()); }

} // namespace tolvane
