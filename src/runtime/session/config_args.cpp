/*
 * Fills one Args record from four sources: the program's run options, TOML files, command-line
 * words and environment switches. Each source writes straight into the fields it names, so the
 * caller's order of calls decides which source wins. The config path has to be found by
 * prescan_config_path before load_config can read it, while parse_cli later goes over the same
 * words in full. load_config runs the main file through apply_toml_file and then, when that file
 * names a region, the region's files on top. A failure returns false with a message, but fields
 * written before it keep their new values.
 */
#include "runtime/session/config_args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <sstream>
#include <limits>
#include <map>

#include "common/bytes.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/session/run_options.h"

namespace fs = std::filesystem;

namespace tolvane {

// ---- text helpers ---------------------------------------------------------------------------
bool parse_i64(std::string_view text, int64_t* out) {
    // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. The copy is
    // needed because strtoll wants a terminated string, which a string_view does not promise. Text
    // left after the number refuses the whole value.
    std::string copy(text);
    if (copy.empty()) return false;
    const char* begin = copy.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    if (out) *out = int64_t(v);
    return true;
}

// Base ten whatever the prefix, so "010" is ten here but eight in parse_i64. The digit scan runs
// first because strtoll itself would accept leading blanks.
bool parse_decimal(std::string_view text, int64_t* out) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Refuses empty text and a lone sign, so strtoll below has at least one digit to read.
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(copy.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    if (out) *out = int64_t(v);
    return true;
}

// Unlike parse_hex_u32 this tells a bad value from a real zero. At most eight digits, leading
// zeros included, means the shifts cannot push a set bit out of 32 bits. "0x1F" loses its prefix,
// then goes 1, then 1 << 4 | 15 = 31; a bare "0x" is empty by then and refused.
bool parse_hex_u32_strict(std::string_view text, uint32_t* out) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    if (out) *out = v;
    return true;
}

// Takes the same prefixes as parse_i64. The range is checked in 64 bits before the cast, so a
// value too large for int is refused instead of cut.
bool parse_int(std::string_view text, int* out) {
    int64_t v = 0;
    if (!parse_i64(text, &v)) return false;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    if (out) *out = int(v);
    return true;
}

// Returns 0 for anything unusable: empty text, a stray character or more than 32 bits. A caller
// cannot tell that from a written "0". Length is not limited, so "000000001" gives 1 here although
// parse_hex_u32_strict refuses it.
uint32_t parse_hex_u32(const std::string& text) {
    std::string s = text;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty()) return 0;
    // strtoull would take blanks, a sign or a second "0x" by itself; this scan refuses them first.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 16);
    if (errno == ERANGE || *end != '\0' || v > 0xFFFFFFFFull) return 0;
    return uint32_t(v);
}

std::string lower_ascii(std::string text) {
    // The cast matters: tolower is undefined for a negative char other than EOF, which bytes above
    // 127 become where char is signed.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// A per-game TOML file is a few hundred bytes; anything near this is not one.
constexpr uint64_t kMaxTomlFile = 1 << 20;

// prescan_config_path and Cli::value both ask this, so the two passes agree on which options take
// the following word.
bool is_value_flag(std::string_view a) {
    for (std::string_view f : kCliValueFlags)
        if (f == a) return true;
    return false;
}

// Exact match: "True", "yes" and an empty value all count as false.
bool toml_bool(const std::string& v) { return v == "true" || v == "1"; }

// Whole unsigned value, "0x" hexadecimal or decimal; no sign, no blanks. A leading zero is
// not octal: "010" is ten.
bool parse_u64_whole(const std::string& text, uint64_t* out) {
    // Without this test strtoull would accept "-1" and wrap it to a huge number.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal, stops at the x and
    // is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = uint64_t(v);
    return true;
}

// Strips a '#' comment that is outside double quotes.
std::string strip_comment(const std::string& line) {
    // Each double quote flips the state, with no escape character. From name = "a#b" # note the
    // first '#' is kept and the text is cut at the second; after an unclosed quote the rest of the
    // line stays.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// The return value says whether the variable has a text at all; when it has none, *out is
// untouched. An empty text or one beginning with '0' means off, anything else on.
bool env_switch(const tolvane::platform::SwitchValue& s, bool* out) {
    const auto& v = s.text();
    if (!v) return false;
    *out = !v->empty() && (*v)[0] != '0';
    return true;
}

} // namespace

// ---- sources --------------------------------------------------------------------------------
void apply_run_options_defaults(const RunOptions& options, Args* args) {
    // An empty title or hash and a zero checksum mean "not given" and leave the field as it was.
    if (options.title && *options.title) args->short_name = options.title;
    if (options.rom_sha1 && *options.rom_sha1) args->rom_sha1 = lower_ascii(options.rom_sha1);
    if (options.rom_crc32 != 0) args->rom_crc32 = options.rom_crc32;
    // From here on the values are copied without a test. Run after load_config, these lines would
    // undo what a [state] table set.
    args->suspend = options.suspend_supported;
    args->autosave_seconds = options.autosave_seconds;
    args->rewind_seconds = options.rewind_seconds;
    args->rewind_interval_frames = options.rewind_interval_frames;
}

// Finds the config path ahead of the full parse. The last candidate wins, be it the word after
// "--config" or a bare word. With "--rom a.gba my.toml", a.gba is skipped as the value of --rom
// and my.toml becomes the path.
void prescan_config_path(int argc, char** argv, Args* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        // A trailing "--config" without a value sets nothing here and goes unreported; parse_cli
        // refuses it later.
        if (a == "--config" && i + 1 < argc) {
            args->config_path = argv[++i];
        } else if (is_value_flag(a) && i + 1 < argc) {
            ++i;
        } else if (!a.empty() && a[0] != '-') {
            args->config_path = std::string(a);
        }
    }
}

// A relative value starts at base_dir: "../roms/a.gba" under "/games/cfg" becomes
// "/games/roms/a.gba". The folding works on the text alone, so the target need not exist and
// symbolic links are not followed.
std::string resolve_config_path(const fs::path& base_dir, const std::string& value) {
    fs::path p(value);
    fs::path full = (p.has_root_name() && p.has_root_directory()) || p.is_absolute() ? p : base_dir / p;
    return full.lexically_normal().string();
}

namespace {

// One [[code_copy]] table of the file being read. An entry the overlays cannot use is left
// out with a warning: the game runs all the same, its copied code interpreted.
struct CodeCopyEntry {
    int line = 0;  // of the table's header; 0 when none is open
    std::map<std::string, std::string> keys;

    void start(int at) { line = at; }
    // Turns the collected keys into a CodeCopy and closes the entry. It does nothing when no entry
    // is open, so it can be called at every table header and at the end of the file. Clearing the
    // keys keeps one entry's values out of the next.
    void finish(const std::string& where, Args* args, std::vector<std::string>* warnings) {
        if (line == 0) return;
        CodeCopy c;
        std::string why;
        if (code_copy_from_keys(keys, &c, &why)) args->code_copies.push_back(c);
        else if (warnings) warnings->push_back(where + ":" + std::to_string(line) + ": [[code_copy]] ignored: " + why);
        line = 0;
        keys.clear();
    }
};

} // namespace

// Applies the file line by line, so a later line overrides an earlier one, and a false return
// leaves the lines before the bad one applied. Unknown tables and keys are passed over without a
// warning. region_out may be null, in which case default_region is ignored.
bool apply_toml_file(const fs::path& file, Args* args, std::string* region_out, std::string* error,
                     std::vector<std::string>* warnings) {
    // Only an ordinary file is read, and without blocking: a pipe or a folder under the name
    // is refused with the system's reason.
    std::vector<uint8_t> bytes;
    std::string why;
    if (tolvane::platform::read_regular_file_bounded(file, &bytes, kMaxTomlFile, nullptr, &why) !=
        tolvane::platform::ReadStatus::ok) {
        if (error) *error = "could not open config " + file.string() + ": " + why;
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // Relative paths are taken from the folder of the file that holds them: in a region file that
    // is the "config" folder, not the main file's.
    const fs::path base = file.parent_path();
    const std::string where = file.string();
    std::string table;
    std::string raw;
    int line_number = 0;
    CodeCopyEntry copy;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so warnings name the line an editor
        // shows.
        ++line_number;
        std::string line = trim(strip_comment(raw));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            // Has to come before the table changes: the header ends whatever [[code_copy]] entry
            // was open, and two such headers in a row give two entries.
            copy.finish(where, args, warnings);
            // Only the outer brackets come off, so [[code_copy]] becomes "[code_copy]" with one
            // pair left. A single-bracket [code_copy] becomes "code_copy" and matches no table
            // below.
            table = trim(std::string_view(line).substr(1, line.size() - 2));
            if (table == "[code_copy]") copy.start(line_number);
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // Skipped as before, but never silently: a typo would otherwise look like a
            // setting that does nothing.
            if (warnings)
                warnings->push_back(where + ":" + std::to_string(line_number) +
                                    ": not a table or key = value line, ignored: " + line);
            continue;
        }
        const std::string key = trim(std::string_view(line).substr(0, eq));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // From here "TBD" behaves like an empty value. That leaves paths, the save type, the save
        // size and the [state] numbers as they were, but it empties a name or hash, makes a
        // checksum zero and turns a switch off.
        if (value == "TBD") value.clear();

        if (table == "[code_copy]") {
            copy.keys[key] = value;
        } else if (table == "game") {
            if (key == "short_name") args->short_name = value;
            else if (key == "default_region" && region_out) *region_out = value;
        } else if (table == "bios") {
            if (key == "path") { if (!value.empty()) args->bios_path = resolve_config_path(base, value); }
            else if (key == "sha1") args->bios_sha1 = lower_ascii(value);
            else if (key == "crc32") args->bios_crc32 = parse_hex_u32(value);
            else if (key == "hle") args->bios_hle = toml_bool(value);
            else if (key == "hle_keep_intro") args->bios_hle_keep_intro = toml_bool(value);
            else if (key == "skip_intro") args->bios_skip_intro = toml_bool(value) ? 1 : 0;
        } else if (table == "rom") {
            if (key == "path") { if (!value.empty()) args->rom_path = resolve_config_path(base, value); }
            else if (key == "sha1") args->rom_sha1 = lower_ascii(value);
            else if (key == "crc32") args->rom_crc32 = parse_hex_u32(value);
        } else if (table == "save") {
            if (key == "path") {
                if (!value.empty()) args->save_path = resolve_config_path(base, value);
            } else if (key == "type") {
                if (value.empty()) continue;
                gba::SaveType t{};
                if (!parse_save_type(value, &t)) {
                    if (error)
                        *error = "invalid [save].type value \"" + value + "\" in " + where +
                                 " (expected sram|eeprom|flash512|flash1m)";
                    return false;
                }
                args->save_type = t;
            } else if (key == "size") {
                if (value.empty()) continue;
                uint64_t size = 0;
                if (!parse_u64_whole(value, &size)) {
                    if (error) *error = "invalid [save].size value in " + where;
                    return false;
                }
                args->save_size = size;
            }
        } else if (table == "video") {
            int64_t n = 0;
            if (key == "screen") args->screen = value;
            else if (key == "view_width") {
                // An unusable width is dropped silently and the earlier one stays, whereas a bad
                // internal_resolution stops the load.
                if (parse_decimal(value, &n) && n >= 240 && n <= std::numeric_limits<int32_t>::max())
                    args->view_width = int32_t(n);
            } else if (key == "widescreen") {
                // Writes the same field as view_width, so the later of the two keys wins; 40 gives
                // 240 + 80 = 320. The upper bound is the largest n whose result fits in 32 bits:
                // 240 + 2 * 1073741703 = 2147483646, and one more would overflow. The --widescreen
                // option has the same limit.
                if (parse_decimal(value, &n) && n >= 0 && n <= 1073741703) args->view_width = int32_t(240 + 2 * n);
            } else if (key == "resize_view") args->resize_view = toml_bool(value);
            else if (key == "sharp_filter") args->sharp_filter = toml_bool(value);
            else if (key == "internal_resolution") {
                if (!parse_decimal(value, &n) || n < 1 || n > 16) {
                    if (error) *error = "video.internal_resolution must be from 1 through 16";
                    return false;
                }
                args->internal_resolution = int32_t(n);
            } else if (key == "affine_filter") args->affine_filter = toml_bool(value);
        } else if (table == "audio") {
            if (key == "shadow") args->audio_shadow = toml_bool(value);
        } else if (table == "compare_override") {
            if (key != "sites") continue;
            std::string why;
            if (!parse_compare_sites(value, &args->compare_sites, &why)) {
                if (error) *error = "invalid [compare_override].sites value in " + where + ": " + why;
                return false;
            }
            // Reached only after the list parsed; it records that the key was present, apart from
            // what the list holds.
            args->compare_sites_named = true;
        } else if (table == "state") {
            // Picks the target by key so that the three numbers share one parse and range check.
            // The pointer is null for any other key, which is then ignored.
            uint32_t* field = key == "autosave_seconds"         ? &args->autosave_seconds
                              : key == "rewind_seconds"         ? &args->rewind_seconds
                              : key == "rewind_interval_frames" ? &args->rewind_interval_frames
                                                                : nullptr;
            if (key == "suspend") {
                args->suspend = toml_bool(value);
            } else if (field && !value.empty()) {
                uint64_t n = 0;
                if (!parse_u64_whole(value, &n) || n > 255) {
                    if (error) *error = "invalid [state]." + key + " value in " + where + " (expected 0..255)";
                    return false;
                }
                *field = uint32_t(n);
            }
        }
    }
    // The last entry has no header after it to close it; without this call it would be lost.
    copy.finish(where, args, warnings);
    return true;
}

bool load_config(Args* args, std::string* error, std::vector<std::string>* warnings) {
    // No path means no config, which counts as success.
    if (args->config_path.empty()) return true;
    std::error_code ec;
    if (!fs::exists(args->config_path, ec)) {
        // Only this exact spelling may be missing without an error; "./game.toml" or any other
        // name must exist.
        if (args->config_path == "game.toml") return true;
        if (error) *error = "config file does not exist: " + args->config_path;
        return false;
    }
    fs::path file = fs::absolute(args->config_path, ec);
    if (ec) file = args->config_path;
    file = file.lexically_normal();
    std::string region;
    if (!apply_toml_file(file, args, &region, error, warnings)) return false;
    if (region.empty()) return true;

    // Later candidates override earlier ones. For short_name "my_game" and region "us" the order
    // is us.toml, my_game_us.toml, mygame_us.toml. The list is complete before any of them is
    // read, so a short_name set in a region file does not change which files are tried.
    const fs::path dir = file.parent_path() / "config";
    std::vector<fs::path> candidates{dir / (region + ".toml")};
    if (!args->short_name.empty()) {
        candidates.push_back(dir / (args->short_name + "_" + region + ".toml"));
        if (args->short_name.find('_') != std::string::npos) {
            std::string squeezed;
            for (char c : args->short_name)
                if (c != '_') squeezed += c;
            candidates.push_back(dir / (squeezed + "_" + region + ".toml"));
        }
    }
    for (const fs::path& c : candidates) {
        std::error_code cec;
        // The overload with an error code does not throw; a candidate that cannot be examined is
        // skipped like a missing one.
        if (!fs::exists(c, cec)) continue;
        if (!apply_toml_file(c, args, nullptr, error, warnings)) return false;
    }
    return true;
}

namespace {

// The options without a value; with kCliValueFlags every word parse_cli knows.
constexpr std::array<std::string_view, 17> kCliSwitches = {
    "--resize-view", "--no-resize-view", "--touch-emulation", "--view-density", "--fullscreen",
    "--quiet", "--bios-hle", "--no-bios-hle", "--bios-hle-keep-intro", "--bios-skip-intro",
    "--no-bios-skip-intro", "--uncapped", "--window", "--no-window", "--help", "-h", "--help-env",
};

// A word that stands for an option rather than a value: one parse_cli knows, or any word
// beginning with "--". A single dash followed by other text ("-odd-name.gba") is a value.
bool looks_like_option(std::string_view a) {
    // "-5" passes as a value, which lets "--steps -5" through, while "-h" is caught by the switch
    // list below.
    if (a.rfind("--", 0) == 0) return true;
    if (is_value_flag(a)) return true;
    for (std::string_view s : kCliSwitches)
        if (s == a) return true;
    return false;
}

// A cursor over the words. The index i is shared with the loop in parse_cli: value() leaves it on
// the word it consumed and the loop's own increment then moves to the next option.
struct Cli {
    int argc;
    char** argv;
    int i;
    std::string* error;

    // Returns false so that callers can store the message and leave in one statement.
    bool fail(std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    }
    // Fetches the value of the option at i, moving past it. A following option is not a
    // value: "--rom --frames 3" has no ROM path, and the frames stay an option.
    bool value(std::string_view option, std::string* out, const char* missing_msg = nullptr) {
        // Catches an option handled in parse_cli but absent from the list. prescan_config_path
        // would not skip its value and would take it for the config path.
        if (!is_value_flag(option))
            return fail("internal: value flag " + std::string(option) + " is missing from kCliValueFlags");
        if (i + 1 >= argc || looks_like_option(argv[i + 1] ? argv[i + 1] : ""))
            return fail(missing_msg ? std::string(missing_msg) : "missing value for " + std::string(option));
        *out = argv[++i] ? argv[i] : "";
        return true;
    }
    // A decimal integer option within [lo, hi], parsed in 64 bits.
    bool ranged(std::string_view option, int64_t lo, int64_t hi, const char* bad, int32_t* out) {
        // lo and hi must lie within 32 bits, since the cast after the check relies on them. *out
        // is written only on success.
        std::string v;
        if (!value(option, &v)) return false;
        int64_t n = 0;
        if (!parse_decimal(v, &n) || n < lo || n > hi) return fail(bad);
        *out = int32_t(n);
        return true;
    }
};

constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();

} // namespace

// Works from left to right, so a repeated option takes its last value. It stops at the first bad
// word, leaving the options before it applied.
bool parse_cli(int argc, char** argv, Args* args, std::string* error) {
    if (argc < 2) return true;
    Cli cli{argc, argv, 1, error};
    for (; cli.i < argc; ++cli.i) {
        const std::string a = argv[cli.i] ? argv[cli.i] : "";
        std::string v;
        int32_t n = 0;
        if (a == "--config") {
            // The value is consumed and dropped here: prescan_config_path has already stored it.
            // Skipping the call would make the path look like a bare word.
            if (!cli.value(a, &v)) return false;
        } else if (a == "--bios") {
            if (!cli.value(a, &args->bios_path)) return false;
        } else if (a == "--rom") {
            if (!cli.value(a, &args->rom_path)) return false;
        } else if (a == "--bios-sha1") {
            if (!cli.value(a, &v)) return false;
            args->bios_sha1 = lower_ascii(v);
        } else if (a == "--rom-sha1") {
            if (!cli.value(a, &v)) return false;
            args->rom_sha1 = lower_ascii(v);
        } else if (a == "--rom-crc32") {
            if (!cli.value(a, &v)) return false;
            // The strict parser is used so that a mistyped checksum is refused instead of turning
            // into 0.
            if (!parse_hex_u32_strict(v, &args->rom_crc32))
                return cli.fail("invalid --rom-crc32 value (expected up to 8 hexadecimal digits)");
        } else if (a == "--steps") {
            // A negative step count runs no step at all.
            if (!cli.ranged(a, kI32Min, kI32Max, "invalid --steps value", &args->steps)) return false;
            if (args->steps < 0) args->steps = 0;
            // Kept apart from the number so that "--steps 0" differs from no --steps at all.
            args->steps_given = true;
        } else if (a == "--frames") {
            if (!cli.ranged(a, 0, kI32Max, "invalid --frames value", &args->frames)) return false;
            args->frames_given = true;
        } else if (a == "--scale") {
            if (!cli.ranged(a, 1, 32, "invalid --scale value", &args->scale)) return false;
        } else if (a == "--tcp") {
            // 0 asks for no server.
            if (!cli.ranged(a, 0, 65535, "invalid --tcp value", &args->tcp_port)) return false;
            args->quiet = true;
        } else if (a == "--tcp-observe") {
            if (!cli.ranged(a, 1, 65535, "invalid --tcp-observe port", &args->tcp_observe_port)) return false;
        } else if (a == "--dump-bmp") {
            if (!cli.value(a, &args->dump_bmp)) return false;
        } else if (a == "--dump-png") {
            if (!cli.value(a, &args->dump_png)) return false;
        } else if (a == "--load-state") {
            if (!cli.value(a, &args->load_state)) return false;
        } else if (a == "--dump-state") {
            if (!cli.value(a, &args->dump_state)) return false;
        } else if (a == "--view-width") {
            if (!cli.ranged(a, 240, kI32Max, "invalid --view-width value (expected >= 240)", &args->view_width))
                return false;
        } else if (a == "--widescreen") {
            if (!cli.ranged(a, 0, 1073741703, "invalid --widescreen value (expected >= 0)", &n)) return false;
            args->view_width = 240 + 2 * n;
        } else if (a == "--save" || a == "--save-path") {
            if (!cli.value(a, &args->save_path)) return false;
        } else if (a == "--gyro-sensitivity") {
            const char* bad = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
            if (!cli.value(a, &v, bad)) return false;
            errno = 0;
            char* end = nullptr;
            float f = v.empty() ? 0.0f : std::strtof(v.c_str(), &end);
            // The empty test has to come first, because end is still null then. isfinite is needed
            // as strtof accepts "nan", and a NaN would slip past both range comparisons.
            if (v.empty() || *end != '\0' || !std::isfinite(f) || f < 0.25f || f > 4.0f) return cli.fail(bad);
            args->gyro_sensitivity = f;
        } else if (a == "--sharp-filter") {
            if (!cli.ranged(a, 0, 1, "invalid --sharp-filter value (expected 0 or 1)", &n)) return false;
            args->sharp_filter = n != 0;
        } else if (a == "--linear-filter") {
            if (!cli.value(a, &v)) return false;
            int64_t x = 0;
            if (!parse_decimal(v, &x)) return cli.fail("invalid --linear-filter value (expected 0 or 1)");
            args->linear_filter = x != 0;
        } else if (a == "--affine-filter") {
            if (!cli.ranged(a, 0, 1, "invalid --affine-filter value (expected 0 or 1)", &n)) return false;
            args->affine_filter = n != 0;
        } else if (a == "--internal-resolution") {
            if (!cli.ranged(a, 1, 16, "--internal-resolution must be from 1 through 16", &args->internal_resolution))
                return false;
        } else if (a == "--screen") {
            if (!cli.value(a, &args->screen)) return false;
        } else if (a == "--volume") {
            if (!cli.ranged(a, 0, 100, "invalid --volume value (expected 0..100)", &args->volume)) return false;
        } else if (a == "--replay-diagnostic") {
            if (!cli.value(a, &args->replay_diagnostic)) return false;
        } else if (a == "--state-dir") {
            if (!cli.value(a, &args->state_dir)) return false;
        } else if (a == "--resize-view") {
            args->resize_view = true;
        } else if (a == "--no-resize-view") {
            args->resize_view = false;
        } else if (a == "--touch-emulation") {
            args->touch_emulation = true;
        } else if (a == "--view-density") {
            args->view_density = true;
        } else if (a == "--fullscreen") {
            args->fullscreen = 1;
        } else if (a.rfind("--fullscreen=", 0) == 0) {
            int64_t x = 0;
            // 13 is the length of "--fullscreen=", so parsing begins after the equals sign;
            // nothing there is an error. Numbers outside the range are clamped, -3 to 0 and 7 to
            // 2, while the plain option stands for 1.
            if (!parse_decimal(std::string_view(a).substr(13), &x))
                return cli.fail("invalid --fullscreen value (expected 0..2)");
            args->fullscreen = int32_t(x < 0 ? 0 : x > 2 ? 2 : x);
        } else if (a == "--quiet") {
            args->quiet = true;
        } else if (a == "--bios-hle") {
            args->bios_hle = true;
        } else if (a == "--no-bios-hle") {
            args->bios_hle = false;
        } else if (a == "--bios-hle-keep-intro") {
            args->bios_hle_keep_intro = true;
        } else if (a == "--bios-skip-intro") {
            args->bios_skip_intro = 1;
        } else if (a == "--no-bios-skip-intro") {
            args->bios_skip_intro = 0;
        } else if (a == "--uncapped") {
            args->uncapped = true;
        } else if (a == "--window") {
            args->window = true;
            args->window_given = true;
            // --no-window does not take this back, so "--window --no-window" ends without a window
            // but still quiet.
            args->quiet = true;
        } else if (a == "--no-window") {
            args->window = false;
            args->window_given = true;
        } else if (a == "--help" || a == "-h" || a == "--help-env") {
            // The program entry answers these.
        } else if (a.empty() || a[0] == '-') {
            // A bare word falls through without effect, as prescan_config_path has already
            // considered it for the config path. An empty word is refused along with unknown
            // options.
            return cli.fail("unknown argument " + a);
        }
    }
    return true;
}

// Overrides only what the environment really sets. Unlike parse_cli it has no way to report an
// error: an unusable port or zoom is ignored and the earlier value stays.
void apply_environment_overrides(Args* args, const tolvane::platform::SessionSettings& env) {
    // Shared by the switches below; it is read only after env_switch returned true and so has just
    // written it.
    bool b = false;
    if (env_switch(env.bios_hle, &b)) args->bios_hle = b;
    if (env_switch(env.bios_hle_keep_intro, &b)) args->bios_hle_keep_intro = b;
    if (env_switch(env.bios_skip_intro, &b)) args->bios_skip_intro = b ? 1 : 0;
    if (env_switch(env.resize_view, &b)) args->resize_view = b;
    if (env_switch(env.touch_emulation, &b)) args->touch_emulation = b;
    if (env_switch(env.view_density, &b)) args->view_density = b;
    if (auto v = env.tcp_observe.text()) {
        char* end = nullptr;
        errno = 0;
        long long port = std::strtoll(v->c_str(), &end, 10);
        // The empty test is needed because strtoll on empty text also leaves end at the
        // terminator. The flag set with the port records that it came from the environment.
        if (!v->empty() && *end == '\0' && errno == 0 && port >= 1 && port <= 65535) {
            args->tcp_observe_port = int32_t(port);
            args->tcp_observe_from_env = true;
        }
    }
    if (auto v = env.view_zoom.text()) {
        char* end = nullptr;
        float z = v->empty() ? 0.0f : std::strtof(v->c_str(), &end);
        // For empty text end was never set, so the emptiness test must stay in front of the
        // dereference. NaN and infinity are refused before the range check.
        if (!v->empty() && *end == '\0' && std::isfinite(z) && z >= 0.25f && z <= 4.0f) args->view_zoom = z;
    }
}

} // namespace tolvane
