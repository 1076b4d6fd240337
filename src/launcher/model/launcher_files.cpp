/*
 * Gives the launcher its file reads, verified copies, path pieces and one-line sidecar files. A
 * copy runs lm_read_whole_file on the source, writes through durable_replace, then reads the
 * target back under the same size cap. A sidecar written by lm_write_sidecar is later found by
 * lm_try_cached_rom_name, which treats its first line as a path and returns it only if that file
 * still opens. The functions share no state and report failure through their results.
 */
#include "launcher/model/launcher_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;

// The output is cleared before the first check, so a path that is missing or refused early leaves
// it empty rather than holding old bytes.
LmReadResult lm_read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t max_size) {
    out->clear();
    if (lm_empty(path)) return LmReadResult::cannot_open;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return LmReadResult::cannot_open;
    if (!fs::is_regular_file(st)) return LmReadResult::cannot_read;
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return LmReadResult::cannot_open;
    uint64_t size = fs::file_size(path, ec);
    if (ec) return LmReadResult::cannot_read;
    // Empty gets its own result because lm_copy_file_verified accepts it as a valid source.
    if (size == 0) return LmReadResult::empty;
    if (size > max_size) return LmReadResult::cannot_read;
    if (!tolvane::platform::read_file(path, out, max_size)) return LmReadResult::cannot_read;
    // The size was taken before the read, so a file that grew or shrank in between is rejected
    // here.
    if (out->size() != size) return LmReadResult::cannot_read;
    return LmReadResult::ok;
}

bool lm_file_opens(const char* path) {
    if (lm_empty(path)) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

bool lm_same_file(const char* a, const char* b) {
    if (lm_empty(a) || lm_empty(b)) return false;
    // Equal strings match without touching the disk; otherwise both paths must resolve, so a
    // target that does not exist yet counts as different and can be copied to.
    if (std::strcmp(a, b) == 0) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool lm_copy_file_verified(const char* from, const char* to, std::string* reason) {
    if (lm_same_file(from, to)) {
        if (reason) *reason = "source and target are the same file";
        return false;
    }
    std::vector<uint8_t> data;
    LmReadResult r = lm_read_whole_file(from, &data, kLauncherMaxMediaBytes);
    if (r != LmReadResult::ok && r != LmReadResult::empty) {
        if (reason) *reason = std::string("cannot read ") + from;
        return false;
    }
    if (!tolvane::platform::durable_replace(to, data.data(), data.size(), reason)) return false;
    std::vector<uint8_t> back;
    LmReadResult rb = lm_read_whole_file(to, &back, kLauncherMaxMediaBytes);
    // An empty source passes when the target also reads back empty, since both vectors then have
    // size 0.
    if ((rb != LmReadResult::ok && rb != LmReadResult::empty) || back != data) {
        if (reason) *reason = std::string("copy did not verify: ") + to;
        return false;
    }
    return true;
}

void lm_write_sidecar(const std::string& path, const std::string& content) {
    if (path.empty()) return;
    std::error_code ec;
    if (content.empty()) {
        fs::remove(path, ec);
        return;
    }
    std::string line = content + "\n";
    tolvane::platform::durable_replace(path, line.data(), line.size());
}

void lm_write_sidecar_in_dir(const char* dir, const char* file, const char* content) {
    if (lm_empty(file)) return;
    std::string path;
    if (!lm_empty(dir)) {
        path = dir;
        char last = path.back();
        // Both separators are recognised, so "saves" and "saves/" each give "saves/" before the
        // file name is added.
        if (last != '/' && last != '\\') path += '/';
    }
    path += file;
    // Matches the 1100-byte buffer in read_sidecar_from: 1099 characters plus the terminator is
    // the longest path that can be read back.
    if (path.size() >= 1100) return;
    lm_write_sidecar(path, content ? content : "");
}

int lm_cache_candidate_path(const char* dir, const char* name, char* buf, std::size_t size) {
    if (lm_empty(name) || !buf || size == 0) return 0;
    std::string out;
    std::size_t n = std::strlen(name);
    // A name with a separator or a drive prefix such as "C:" already carries its location, so dir
    // is ignored for it.
    bool as_is = std::strchr(name, '/') || std::strchr(name, '\\') || (n > 2 && name[1] == ':') ||
                 lm_empty(dir);
    if (as_is) {
        out = name;
    } else {
        out = dir;
        out += '/';
        out += name;
    }
    // Equality is refused too, because the terminator needs a byte; a path is never cut short into
    // a different one.
    if (out.empty() || out.size() >= size) return 0;
    safe_copy(buf, size, out.c_str());
    return 1;
}

static int read_sidecar_from(const char* dir, const char* name, char* out, std::size_t size) {
    char cand[1100];
    if (!lm_cache_candidate_path(dir, name, cand, sizeof cand)) return 0;
    std::ifstream in(cand);
    if (!in) return 0;
    std::string line;
    std::getline(in, line);
    if (line.size() > 1023) line.resize(1023);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || !lm_file_opens(line.c_str())) return 0;
    safe_copy(out, size, line.c_str());
    return 1;
}

int lm_try_cached_rom_name(const LauncherModel* m, const char* name, char* out, std::size_t size) {
    // A host that names its folder keeps its files there; the current folder is not looked at.
    if ((!m || lm_empty(m->program_dir)) && read_sidecar_from("", name, out, size)) return 1;
    std::string exe = lm_exe_dir(m);
    return !exe.empty() && read_sidecar_from(exe.c_str(), name, out, size);
}

const char* lm_last_component(const char* path) {
    if (!path) return "";
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* cut = a > b ? a : b;
    return cut ? cut + 1 : path;
}

int lm_same_cache_name(const char* a, const char* b) {
    if (lm_empty(a) || lm_empty(b)) return 0;
    return lps_streq_ci(lm_last_component(a), lm_last_component(b));
}

int lm_path_stem(const char* path, char out[128]) {
    out[0] = '\0';
    const char* name = lm_last_component(path);
    std::size_t n = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    // Only the last dot is cut, and a leading one is kept: "/roms/Game.v1.BIN" gives "game.v1" and
    // returns 7, while ".cfg" stays whole.
    if (dot && dot != name) n = std::size_t(dot - name);
    if (n > 127) n = 127;
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
    return int(n);
}

std::string lm_exe_dir(const LauncherModel* m) {
    return m && !lm_empty(m->program_dir) ? std::string(m->program_dir) : tolvane::platform::executable_dir().string();
}

std::string lm_absolute(const char* path) {
    if (lm_empty(path)) return "";
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    std::string s = ec ? std::string() : abs.string();
    if (s.empty() || s.size() > 259) return path;
    return s;
}

} // namespace tolvane::launcher
