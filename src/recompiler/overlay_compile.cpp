#include "recompiler/overlay_compile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/compare_sites.h"
#include "gba/crc32.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "recompiler/recompiler_settings.h"
#include "recompiler/codegen_version.h"
#include "recompiler/overlay_emit.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDash = " \xE2\x80\x94 ";
constexpr uint64_t kMaxModuleBytes = 256ull << 20;
constexpr uint32_t kDefaultTimeoutSeconds = 120;
// A group unit's head (its title and the lines of its functions) lies within these bytes.
constexpr size_t kMaxGroupHeadBytes = 16384;

// Every compile of this process gets its own temporary names; the process id keeps two
// programs apart.
std::atomic<uint64_t> g_compile_serial{0};

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string env_or_empty(const platform::SwitchValue& s) {
    const auto& v = s.text();
    return v ? *v : std::string();
}

fs::path toolchain_dir() {
    const fs::path exe = platform::executable_dir();
    return exe.empty() ? fs::path() : exe / "overlay_toolchain";
}

std::string bundled_tcc_path() {
    const fs::path dir = toolchain_dir();
    if (dir.empty()) return {};
    const fs::path tcc = dir / "tcc" / "tcc";
    std::error_code ec;
    const fs::file_status st = fs::status(tcc, ec);
    return fs::status_known(st) && st.type() != fs::file_type::not_found ? tcc.string() : std::string();
}

// The folders the unit's include resolves in: the toolchain folder beside the program, or the
// source tree the program was built from, whichever the order below picks.
std::vector<std::string> include_dirs() {
    const fs::path dir = toolchain_dir();
    const std::string toolchain = dir.empty() ? std::string() : (dir / "include").generic_string();
    if (env_or_empty(recompiler_settings().heal_backend) == "auto-no-gcc" && !toolchain.empty()) return {toolchain};
    const std::string source = std::string(TOLVANE_OVERLAY_SOURCE_ROOT) + "/src/generated";
    std::error_code ec;
    if (fs::exists(source + "/overlay_runtime_arm.h", ec)) return {source};
    if (!toolchain.empty()) return {toolchain};
    return {source};
}

std::vector<std::string> compiler_argv(HealBackend backend, const std::string& exe, const std::string& src,
                                       const std::string& out) {
    std::vector<std::string> argv{exe};
    if (backend == HealBackend::tcc) {
        argv.push_back("-shared");
    } else {
        // The value range pass is left out: on a body whose event stop jumps back to every
        // instruction it can take minutes (the build's own units run an older form of it).
        // One page for headers, code and constants in place of three: a session holds hundreds of
        // these modules, and each mapped page counts. Only the exports are seen from outside, so
        // the unit's own table pointer and records are reached without the symbol table. The
        // straight-line vectoriser is off as for the build's own units (it packs write-backs of
        // slow paths into vectors built on the hot path).
        for (const char* f : {"-O2", "-fno-tree-vrp", "-fno-tree-slp-vectorize", "-std=gnu++17", "-fno-exceptions",
                              "-fno-rtti", "-fPIC", "-fvisibility=hidden", "-shared", "-Wl,-z,noseparate-code"})
            argv.push_back(f);
    }
    for (const std::string& d : include_dirs()) argv.push_back("-I" + d);
    argv.insert(argv.end(), {"-o", out});
    if (backend == HealBackend::gcc) argv.insert(argv.end(), {"-x", "c++"});
    argv.push_back(src);
    return argv;
}

// The child's environment: ours, with the compiler's folder first in PATH when it has one.
std::vector<std::string> compiler_environment(const std::string& exe) {
    const std::string folder = fs::path(exe).parent_path().string();
    if (folder.empty()) return {};
    std::vector<std::string> env;
    const std::string path = env_or_empty(recompiler_settings().path);
    env.push_back("PATH=" + folder + (path.empty() ? "" : ":" + path));
    for (std::string& e : platform::env_entries())
        if (e.compare(0, 5, "PATH=") != 0) env.push_back(std::move(e));
    return env;
}

uint32_t compile_timeout_seconds() {
    const auto v = recompiler_settings().heal_timeout.number();
    return v && *v > 0 && *v <= 3600 ? uint32_t(*v) : kDefaultTimeoutSeconds;
}

bool read_digest(const fs::path& file, std::string* hex) {
    std::vector<uint8_t> bytes;
    if (!platform::read_file(file, &bytes, kMaxModuleBytes)) return false;
    *hex = gba::sha1(bytes.data(), bytes.size()).hex();
    return true;
}

std::string digest_path(const fs::path& module) { return module.string() + ".sha1"; }

// A module that may not be loaded again moves aside, so the next request builds it anew.
void set_aside(const fs::path& module) {
    std::error_code ec;
    fs::rename(module, module.string() + ".bad", ec);
    fs::remove(digest_path(module), ec);
}

// The recorded digest against the module's bytes, which are then the ones loaded.
bool digest_matches(const fs::path& module, const std::vector<uint8_t>& bytes, std::string* error) {
    std::vector<uint8_t> recorded;
    if (!platform::read_file(digest_path(module), &recorded, 64))
        return fail(error, "no recorded digest for " + module.string());
    std::string want(recorded.begin(), recorded.end());
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
    const std::string got = gba::sha1(bytes.data(), bytes.size()).hex();
    if (!gba::digest_text_equal(want, got))
        return fail(error, module.string() + " does not match its recorded digest (recorded " + want + ", found " + got +
                               ")");
    return true;
}

enum class LoadOutcome { loaded, bad, deleted };

// Opens the module (its checks, its ABI, its init) and resolves func_%08X of every pc; entries
// gets them in order.
LoadOutcome load_module(const fs::path& path, const std::vector<uint32_t>& pcs, const GbaOverlayCallbacks* callbacks,
                        void** module, std::vector<OverlayEntry>* entries, std::string* error) {
    const std::string p = path.string();
    std::string why;
    // Opened once: its owner and mode are checked on the descriptor, its bytes read from it are
    // checked against the digest, and the loader maps exactly those bytes, so a module put under
    // the name in between never runs.
    platform::CheckedFile file;
    if (!file.open(path, &why) || !file.private_to_us(&why)) {
        fail(error, p + " is not safe to load: " + p + " " + why);
        return LoadOutcome::bad;
    }
    std::vector<uint8_t> bytes;
    if (!file.read_all(&bytes, kMaxModuleBytes)) {
        fail(error, "cannot read " + p);
        return LoadOutcome::bad;
    }
    if (!digest_matches(path, bytes, error)) return LoadOutcome::bad;
    platform::DynamicLibrary lib;
    if (!lib.open_image(bytes, path.parent_path(), &why)) {
        fail(error, "dlopen(" + p + ") failed: " + why);
        return LoadOutcome::bad;
    }
    auto abi = reinterpret_cast<uint32_t (*)(void)>(lib.symbol("overlay_abi"));
    if (!abi || abi() != kOverlayAbiVersion) {
        const uint32_t found = abi ? abi() : 0;
        char text[64];
        std::snprintf(text, sizeof text, " (so=%u runtime=%u)", found, kOverlayAbiVersion);
        fail(error, "ABI mismatch in " + p + text + kDash + "rejecting + deleting stale cache entry");
        lib.close();
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(digest_path(path), ec);
        return LoadOutcome::deleted;
    }
    auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib.symbol("overlay_init"));
    if (!init) {
        fail(error, "no overlay_init in " + p);
        return LoadOutcome::bad;
    }
    init(callbacks);
    entries->clear();
    for (const uint32_t pc : pcs) {
        char name[24];
        std::snprintf(name, sizeof name, "func_%08X", pc);
        auto entry = reinterpret_cast<OverlayEntry>(lib.symbol(name));
        if (!entry) {
            fail(error, std::string("no ") + name + " export in " + p);
            return LoadOutcome::bad;
        }
        entries->push_back(entry);
    }
    *module = lib.release();
    return LoadOutcome::loaded;
}

LoadOutcome load_and_resolve(const fs::path& path, uint32_t pc, const GbaOverlayCallbacks* callbacks,
                             OverlayCompiled* out, std::string* error) {
    std::vector<OverlayEntry> entries;
    void* module = nullptr;
    const LoadOutcome o = load_module(path, {pc}, callbacks, &module, &entries, error);
    if (o == LoadOutcome::loaded) {
        out->module = module;
        out->entry = entries[0];
    }
    return o;
}

// Temporary names of one compile, all in the cache folder; only the finished files get the
// entry's own names.
struct CompileFiles {
    fs::path src, log, module, digest;        // final
    fs::path tmp_src, tmp_log, tmp_module, tmp_digest;

    CompileFiles(const fs::path& dir, const std::string& name) {
        src = dir / (name + ".c");
        log = dir / (name + ".log");
        module = dir / (name + overlay_module_suffix());
        digest = digest_path(module);
        const std::string tag =
            "." + std::to_string(platform::current_process_id()) + "-" + std::to_string(g_compile_serial++);
        tmp_src = dir / (name + tag + ".tmp.c");
        tmp_log = dir / (name + tag + ".tmp.log");
        tmp_module = dir / (name + tag + overlay_module_suffix() + ".tmp");
        tmp_digest = dir / (name + tag + ".sha1.tmp");
    }
    // The unit and the log stay for inspection under the entry's names.
    void keep_source_and_log() const {
        std::error_code ec;
        fs::rename(tmp_src, src, ec);
        fs::rename(tmp_log, log, ec);
    }
    void remove_temporaries() const {
        std::error_code ec;
        for (const fs::path& p : {tmp_src, tmp_log, tmp_module, tmp_digest}) fs::remove(p, ec);
    }
};

bool write_file(const fs::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::string exit_text(HealBackend backend, const platform::SpawnResult& r, uint32_t timeout_s) {
    char what[96];
    if (r.timed_out) std::snprintf(what, sizeof what, " timed out after %u s", timeout_s);
    else if (r.signal) std::snprintf(what, sizeof what, " killed by signal %d", r.signal);
    else std::snprintf(what, sizeof what, " exit %d", r.exit_code);
    return std::string(heal_backend_name(backend)) + what;
}

// Compiles the unit into the cache folder; true with the module and its digest in place.
bool compile_into_cache(const std::string& text, const CompileFiles& f, HealBackend backend, std::string* error) {
    if (!write_file(f.tmp_src, text)) return fail(error, "cannot write " + f.tmp_src.string());
    const std::string exe = overlay_compiler_path(backend);
    platform::SpawnOptions o;
    o.output_file = f.tmp_log;
    o.environment = compiler_environment(exe);
    const uint32_t timeout_s = compile_timeout_seconds();
    o.timeout_ms = timeout_s * 1000u;
    const platform::SpawnResult r = platform::spawn_process(
        compiler_argv(backend, exe.empty() ? heal_backend_name(backend) : exe, f.tmp_src.string(),
                      f.tmp_module.string()),
        o);
    std::error_code ec;
    if (!r.started) {
        f.keep_source_and_log();
        f.remove_temporaries();
        return fail(error, std::string("posix_spawn(") + (exe.empty() ? heal_backend_name(backend) : exe.c_str()) +
                               ") failed: " + std::to_string(r.error));
    }
    if (r.timed_out || r.signal || r.exit_code != 0) {
        f.keep_source_and_log();
        f.remove_temporaries();
        return fail(error, exit_text(backend, r, timeout_s) + " compiling " + f.src.string() + kDash + "see " +
                               f.log.string());
    }
    std::string hex;
    // Only we may write it, whatever the umask gave the compiler's output.
    fs::permissions(f.tmp_module, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!fs::is_regular_file(f.tmp_module, ec) || !read_digest(f.tmp_module, &hex) ||
        !write_file(f.tmp_digest, hex + "\n")) {
        f.keep_source_and_log();
        f.remove_temporaries();
        return fail(error, heal_backend_name(backend) + std::string(" wrote no module compiling ") + f.src.string() +
                               kDash + "see " + f.log.string());
    }
    f.keep_source_and_log();
    fs::rename(f.tmp_digest, f.digest, ec);
    if (!ec) fs::rename(f.tmp_module, f.module, ec);
    if (ec) {
        const std::string text2 = "rename " + f.tmp_module.string() + " -> " + f.module.string() + " failed: " +
                                  ec.message();
        f.remove_temporaries();
        return fail(error, text2);
    }
    return true;
}

} // namespace

const char* heal_backend_name(HealBackend backend) { return backend == HealBackend::tcc ? "tcc" : "gcc"; }

bool overlay_bundled_tcc_available() { return !bundled_tcc_path().empty(); }

std::string overlay_compiler_path(HealBackend backend) {
    if (backend == HealBackend::tcc) {
        if (std::string v = env_or_empty(recompiler_settings().heal_tcc); !v.empty()) return v;
        if (std::string b = bundled_tcc_path(); !b.empty()) return b;
        return platform::find_program("tcc").string();
    }
    if (std::string v = env_or_empty(recompiler_settings().heal_cxx); !v.empty()) return v;
    for (const char* name : {"g++", "gcc", "cc", "clang"})
        if (fs::path p = platform::find_program(name); !p.empty()) return p.string();
    return {};
}

const char* overlay_codegen_version() { return TOLVANE_CODEGEN_VERSION; }

bool overlay_cache_path_trusted(const std::string& path, bool folder, std::string* reason) {
    platform::PathFacts st;
    std::string why;
    if (!platform::path_facts(path, &st, &why)) return fail(reason, path + ": " + why);
    if (folder ? !st.directory : !st.regular)
        return fail(reason, path + (folder ? " is not a folder" : " is not a regular file"));
    if (!st.owned_by_us) return fail(reason, path + " is owned by another user");
    if (st.others_may_write) return fail(reason, path + " is writable by others");
    return true;
}

bool overlay_make_private_folder(const std::string& path, std::string* reason) {
    return platform::ensure_private_dir(path, reason);
}

std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb, bool loops) {
    char name[40];
    std::snprintf(name, sizeof name, "%08X_%08X_%c", pc, crc, loops ? (thumb ? 'T' : 'A') : (thumb ? 't' : 'a'));
    return name;
}

const char* overlay_module_suffix() { return platform::dynamic_library_suffix(); }

namespace {

// The bytes a unit's name stands for: the function's [pc, end) from a fixed image; from RAM
// (whose bytes around the function can change) and for a unit with loop bodies every byte the
// body was translated from.
FunctionBlock named_bytes(const OverlayWorkItem& item, uint32_t end, const FunctionBlock& span) {
    return item.ram.empty() && !item.loops ? FunctionBlock{item.pc, end} : span;
}

// CRC-32 of those bytes: a module built with other compare sites in its range is another
// module, so they count too.
uint32_t function_crc(const OverlayWorkItem& item, const uint8_t* image, const FunctionBlock& bytes) {
    uint32_t crc = gba::crc32(image + (bytes.start - item.base), bytes.end - bytes.start);
    if (item.compare_sites) {
        for (uint32_t site : compare_sites_in(*item.compare_sites, bytes.start, bytes.end)) {
            const uint8_t le[4] = {uint8_t(site), uint8_t(site >> 8), uint8_t(site >> 16), uint8_t(site >> 24)};
            crc = ~gba::crc32_update(~crc, le, 4);
        }
    }
    return crc;
}

// Eight hex digits at p followed by `after`; false otherwise.
bool hex8_at(const char* p, char after, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (!std::isxdigit(c)) return false;
        v = v * 16 + uint32_t(std::isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (p[8] != after) return false;
    *out = v;
    return true;
}

// The count of a head's optional "// loop bodies N" line at *at (0 without one); *at moves
// past the line.
uint32_t recorded_loop_bodies(const char** at) {
    constexpr const char* kLine = "// loop bodies ";
    const size_t n = std::strlen(kLine);
    if (std::strncmp(*at, kLine, n) != 0 || !std::isdigit(static_cast<unsigned char>((*at)[n]))) return 0;
    char* stop = nullptr;
    const unsigned long v = std::strtoul(*at + n, &stop, 10);
    if (*stop != '\n' || v > 0xFFFFu) return 0;
    *at = stop + 1;
    return uint32_t(v);
}

// What the cached unit's head records ("// function 0x... mode=... end=0x...", "// bytes
// 0x...-0x..." and the loop bodies); false when the unit is missing or its head names another
// function.
bool recorded_head(const fs::path& unit, uint32_t pc, bool thumb, uint32_t* end, FunctionBlock* span,
                   uint32_t* loop_bodies) {
    std::FILE* f = platform::open_regular_file(unit, "rb");
    if (!f) return false;
    char head[200] = {};
    const size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    head[n] = '\0';
    char want[64];
    std::snprintf(want, sizeof want, "\n// function 0x%08X mode=%s end=0x", pc, thumb ? "thumb" : "arm");
    const char* at = std::strstr(head, want);
    if (!at || !hex8_at(at + std::strlen(want), '\n', end)) return false;
    at += std::strlen(want) + 9;
    if (std::strncmp(at, "// bytes 0x", 11) != 0 || !hex8_at(at + 11, '-', &span->start) ||
        std::strncmp(at + 20, "0x", 2) != 0 || !hex8_at(at + 22, '\n', &span->end))
        return false;
    at += 31;
    *loop_bodies = recorded_loop_bodies(&at);
    return true;
}

// A warm load whose named module still matches the function's bytes, through the end its unit
// recorded: the walk that would find that end again is skipped. False when anything differs
// (the caller then takes the whole way).
bool load_recorded(const OverlayWorkItem& item, const uint8_t* image, uint64_t size, const std::string& cache_dir,
                   const GbaOverlayCallbacks* callbacks, OverlayCompiled* out) {
    const CompileFiles named(cache_dir, item.cached_name);
    uint32_t end = 0, loop_bodies = 0;
    FunctionBlock span;
    if (!recorded_head(named.src, item.pc, item.thumb, &end, &span, &loop_bodies)) return false;
    if (item.loops && loop_bodies == 0) return false;
    if (end <= item.pc || uint64_t(end - item.base) > size) return false;
    if (span.start > item.pc || span.end < end || span.start < item.base || uint64_t(span.end - item.base) > size)
        return false;
    const uint32_t crc = function_crc(item, image, named_bytes(item, end, span));
    if (overlay_cache_name(item.pc, crc, item.thumb, item.loops) != item.cached_name) return false;
    std::error_code ec;
    if (!fs::exists(named.module, ec)) return false;
    OverlayCompiled result{item.pc, item.thumb, crc, end, nullptr, nullptr, span.start, span.end, loop_bodies, item.loops};
    std::string why;
    if (load_and_resolve(named.module, item.pc, callbacks, &result, &why) != LoadOutcome::loaded) return false;
    *out = result;
    return true;
}

} // namespace

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir,
                         const GbaOverlayCallbacks* callbacks, bool allow_compile, HealBackend backend,
                         OverlayCompiled* out, std::string* error) {
    const uint8_t* image = item.ram.empty() ? item.image : item.ram.data();
    const uint64_t size = item.ram.empty() ? item.size : item.ram.size();
    if (!image || size == 0) return fail(error, "no code image for the overlay function");
    if (item.pc < item.base || uint64_t(item.pc - item.base) >= size)
        return fail(error, "overlay PC is outside the supplied code image");
    if (!allow_compile && !item.cached_name.empty() && load_recorded(item, image, size, cache_dir, callbacks, out))
        return true;
    if (item.loops && item.ram.empty() && item.base != 0x08000000u)
        return fail(error, "only cartridge and work RAM code takes loop bodies in");
    uint32_t end = 0, loop_bodies = 0;
    FunctionBlock span;
    const std::string text = emit_overlay_c(item.pc, item.thumb, image, size, item.base, &end, item.compare_sites, &span,
                                            item.loops, &loop_bodies);
    if (text.empty() && item.loops) return fail(error, "no loop runs through the functions after this one");
    if (text.empty() || end <= item.pc) return fail(error, "function finder found no entry at the miss PC");
    if (uint64_t(end - item.base) > size) return fail(error, "overlay function extends past the supplied code image");

    const uint32_t crc = function_crc(item, image, named_bytes(item, end, span));
    const CompileFiles files(cache_dir, overlay_cache_name(item.pc, crc, item.thumb, item.loops));
    OverlayCompiled result{item.pc, item.thumb, crc, end, nullptr, nullptr, span.start, span.end, loop_bodies, item.loops};
    std::error_code ec;
    if (fs::exists(files.module, ec)) {
        const LoadOutcome o = load_and_resolve(files.module, item.pc, callbacks, &result, error);
        if (o == LoadOutcome::loaded) {
            *out = result;
            return true;
        }
        if (o == LoadOutcome::deleted) return false;
        set_aside(files.module);
        if (!allow_compile) return false;
    } else if (!allow_compile) {
        return fail(error, std::string("no cached ") + overlay_module_suffix() + " (load-only)");
    }

    std::string why;
    if (!overlay_make_private_folder(cache_dir, &why) || !overlay_cache_path_trusted(cache_dir, true, &why))
        return fail(error, "cache folder refused: " + why);
    if (!compile_into_cache(text, files, backend, error)) return false;
    const LoadOutcome o = load_and_resolve(files.module, item.pc, callbacks, &result, error);
    if (o != LoadOutcome::loaded) {
        if (o == LoadOutcome::bad) set_aside(files.module);
        return false;
    }
    *out = result;
    return true;
}

std::string overlay_group_name(uint32_t first_pc, const std::string& member_names) {
    char name[40];
    std::snprintf(name, sizeof name, "%08X_%08X_g", first_pc,
                  gba::crc32(reinterpret_cast<const uint8_t*>(member_names.data()), member_names.size()));
    return name;
}

namespace {

// The items' image, as compile_one takes it; null when the request cannot be served.
const uint8_t* item_image(const OverlayWorkItem& item, uint64_t* size) {
    const uint8_t* image = item.ram.empty() ? item.image : item.ram.data();
    *size = item.ram.empty() ? item.size : item.ram.size();
    if (!image || *size == 0 || item.pc < item.base || uint64_t(item.pc - item.base) >= *size) return nullptr;
    return image;
}

// Builds the group's unit into the cache (or finds it there) and resolves every member; false
// when that did not give them all.
bool build_group(const std::vector<size_t>& members,
                 const std::vector<OverlayFunctionText>& texts, const std::string& cache_dir,
                 const GbaOverlayCallbacks* callbacks, HealBackend backend, std::vector<OverlayOutcome>* out) {
    std::string names;
    std::vector<const OverlayFunctionText*> parts;
    std::vector<uint32_t> pcs;
    for (const size_t i : members) {
        const OverlayCompiled& c = (*out)[i].compiled;
        names += overlay_cache_name(c.pc, c.crc, c.thumb);
        parts.push_back(&texts[i]);
        pcs.push_back(c.pc);
    }
    const CompileFiles files(cache_dir, overlay_group_name(pcs[0], names));
    std::string why;
    if (!overlay_make_private_folder(cache_dir, &why) || !overlay_cache_path_trusted(cache_dir, true, &why)) return false;
    void* module = nullptr;
    std::vector<OverlayEntry> entries;
    std::error_code ec;
    LoadOutcome o = LoadOutcome::bad;
    if (fs::exists(files.module, ec)) {
        o = load_module(files.module, pcs, callbacks, &module, &entries, &why);
        if (o == LoadOutcome::bad) set_aside(files.module);
    }
    if (o != LoadOutcome::loaded) {
        if (!compile_into_cache(emit_overlay_unit(kOverlayGroupTitle, parts), files, backend, &why)) return false;
        o = load_module(files.module, pcs, callbacks, &module, &entries, &why);
        if (o == LoadOutcome::bad) set_aside(files.module);
        if (o != LoadOutcome::loaded) return false;
    }
    for (size_t k = 0; k < members.size(); ++k) {
        OverlayOutcome& r = (*out)[members[k]];
        r.ok = true;
        r.compiled.module = module;
        r.compiled.entry = entries[k];
    }
    return true;
}

} // namespace

void overlay_compile_group(const std::vector<const OverlayWorkItem*>& items, const std::string& cache_dir,
                           const GbaOverlayCallbacks* callbacks, HealBackend backend, std::vector<OverlayOutcome>* out) {
    out->assign(items.size(), OverlayOutcome{});
    std::vector<OverlayFunctionText> texts(items.size());
    std::vector<size_t> members;
    for (size_t i = 0; i < items.size(); ++i) {
        const OverlayWorkItem& item = *items[i];
        uint64_t size = 0;
        const uint8_t* image = item_image(item, &size);
        if (!image || !item.ram.empty()) continue;  // compile_one says why
        texts[i] = emit_overlay_function(item.pc, item.thumb, image, size, item.base, item.compare_sites);
        const uint32_t end = texts[i].end;
        if (texts[i].function.empty() || end <= item.pc || uint64_t(end - item.base) > size) continue;
        const uint32_t crc = function_crc(item, image, named_bytes(item, end, texts[i].span));
        (*out)[i].compiled = {item.pc,           item.thumb,         crc, end, nullptr, nullptr,
                              texts[i].span.start, texts[i].span.end, texts[i].loop_bodies};
        members.push_back(i);
    }
    // A function that cannot join, or a group whose compile fails, is built on its own: each
    // then gets its own module, error and log.
    if (members.size() >= 2 && build_group(members, texts, cache_dir, callbacks, backend, out)) members.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        OverlayOutcome& r = (*out)[i];
        if (r.ok) continue;
        r.compiled = {};
        r.ok = overlay_compile_one(*items[i], cache_dir, callbacks, true, backend, &r.compiled, &r.error);
    }
}

namespace {

// The functions a group's unit records below its title, in order; false when the unit is
// missing, is no group's or records none.
bool recorded_group(const fs::path& unit, std::vector<std::pair<uint32_t, bool>>* pcs, std::vector<uint32_t>* ends,
                    std::vector<FunctionBlock>* spans, std::vector<uint32_t>* loop_bodies) {
    std::FILE* f = platform::open_regular_file(unit, "rb");
    if (!f) return false;
    std::string head(kMaxGroupHeadBytes, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    const std::string title = kOverlayGroupTitle;
    if (head.compare(0, title.size(), title) != 0) return false;
    for (size_t at = title.size(); head.compare(at, 13, "// function 0") == 0;) {
        const size_t line_end = head.find('\n', at), bytes_end = head.find('\n', line_end + 1);
        if (line_end == std::string::npos || bytes_end == std::string::npos) return false;
        const std::string line = head.substr(at, line_end - at + 1), bytes = head.substr(line_end + 1, bytes_end - line_end);
        const bool thumb = line.compare(22, 11, " mode=thumb") == 0;
        if (!thumb && line.compare(22, 9, " mode=arm") != 0) return false;
        const size_t end_at = 22 + (thumb ? 11 : 9);
        uint32_t pc = 0, end = 0;
        FunctionBlock span;
        if (line.size() < end_at + 16 || !hex8_at(line.c_str() + 14, ' ', &pc) || line.compare(end_at, 7, " end=0x") != 0 ||
            !hex8_at(line.c_str() + end_at + 7, '\n', &end) || bytes.size() < 31 || bytes.compare(0, 11, "// bytes 0x") != 0 ||
            !hex8_at(bytes.c_str() + 11, '-', &span.start) || bytes.compare(20, 2, "0x") != 0 ||
            !hex8_at(bytes.c_str() + 22, '\n', &span.end))
            return false;
        pcs->push_back({pc, thumb});
        ends->push_back(end);
        spans->push_back(span);
        const char* next = head.c_str() + bytes_end + 1;
        loop_bodies->push_back(recorded_loop_bodies(&next));
        at = size_t(next - head.c_str());
    }
    return !pcs->empty();
}

} // namespace

bool overlay_load_group(const OverlayWorkItem& image_item, const std::string& cache_dir, const std::string& name,
                        const GbaOverlayCallbacks* callbacks, std::vector<OverlayCompiled>* out) {
    out->clear();
    const CompileFiles files(cache_dir, name);
    std::vector<std::pair<uint32_t, bool>> pcs;
    std::vector<uint32_t> ends;
    std::vector<FunctionBlock> spans;
    std::vector<uint32_t> loop_bodies;
    if (!image_item.ram.empty() || !recorded_group(files.src, &pcs, &ends, &spans, &loop_bodies)) return false;
    std::string names;
    std::vector<OverlayCompiled> found;
    std::vector<uint32_t> starts;
    for (size_t k = 0; k < pcs.size(); ++k) {
        OverlayWorkItem item = image_item;
        item.pc = pcs[k].first;
        item.thumb = pcs[k].second;
        uint64_t size = 0;
        const uint8_t* image = item_image(item, &size);
        const uint32_t end = ends[k];
        if (!image || end <= item.pc || uint64_t(end - item.base) > size) return false;
        // The name covers the bytes the finder gave: a function whose bytes changed names
        // another group.
        const uint32_t crc = function_crc(item, image, named_bytes(item, end, spans[k]));
        names += overlay_cache_name(item.pc, crc, item.thumb);
        found.push_back({item.pc, item.thumb, crc, end, nullptr, nullptr, spans[k].start, spans[k].end, loop_bodies[k]});
        starts.push_back(item.pc);
    }
    std::error_code ec;
    if (overlay_group_name(starts[0], names) != name || !fs::exists(files.module, ec)) return false;
    void* module = nullptr;
    std::vector<OverlayEntry> entries;
    std::string why;
    const LoadOutcome o = load_module(files.module, starts, callbacks, &module, &entries, &why);
    if (o == LoadOutcome::bad) set_aside(files.module);
    if (o != LoadOutcome::loaded) return false;
    for (size_t k = 0; k < found.size(); ++k) {
        found[k].module = module;
        found[k].entry = entries[k];
    }
    *out = std::move(found);
    return true;
}

OverlayReach overlay_reach(const OverlayWorkItem& item) {
    uint64_t size = 0;
    const uint8_t* image = item_image(item, &size);
    return image ? overlay_function_reach(item.pc, item.thumb, image, size, item.base) : OverlayReach{};
}

const OverlayCompiler& recompiler_overlay_compiler() {
    static constexpr OverlayCompiler kCompiler = {
        heal_backend_name,           overlay_bundled_tcc_available, overlay_compiler_path,
        overlay_codegen_version,     overlay_cache_path_trusted,    overlay_make_private_folder,
        overlay_module_suffix,       overlay_compile_one,           overlay_compile_group,
        overlay_load_group,          overlay_reach,
    };
    return kCompiler;
}

} // namespace tolvane
