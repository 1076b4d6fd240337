// The boot seam's files: config.ini sections Launcher and Solar, rom.cfg and bios.cfg, and the
// ROM and BIOS paths of the per-game TOML file.
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/boot/game_launcher_boot.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;

namespace seam {

// The position of a token is the value of SeamConfig::screen, and the token itself goes into
// config.ini and the --screen option. Reordering the list would change what stored numbers mean,
// and renaming a token would make existing files read as raw.
const char* const kScreenTokens[5] = {"raw", "unlit", "frontlit", "backlit", "classic"};

namespace {

// The keys seam_solar_save writes itself. A key written there but absent from this list would be
// taken for a foreign one and appear twice in the section.
const char* const kOwned[] = {"zip", "country", "source", "manual_step", "full_sun"};

// The keys of section Launcher in the order they are written, each with its field.
enum class Kind { integer, screen, real, text };
// Kind tells which member pointer is set, and the others stay null. A screen entry uses the
// integer pointer, since only its text form in the file differs.
struct Key {
    const char* name;
    Kind kind;
    int32_t SeamConfig::*integer = nullptr;
    float SeamConfig::*real = nullptr;
    std::string SeamConfig::*text = nullptr;
};
// Both seam_config_load and seam_config_save walk this table, so a new setting needs one entry
// here. The pointers are filled by position, which is why real and text entries pass nullptr for
// the ones before theirs.
const Key kLauncherKeys[] = {
    {"scale", Kind::integer, &SeamConfig::scale},
    {"fullscreen", Kind::integer, &SeamConfig::fullscreen},
    {"linear_filter", Kind::integer, &SeamConfig::linear_filter},
    {"sharp_filter", Kind::integer, &SeamConfig::sharp_filter},
    {"affine_filter", Kind::integer, &SeamConfig::affine_filter},
    {"screen", Kind::screen, &SeamConfig::screen},
    {"volume", Kind::integer, &SeamConfig::volume},
    {"skip_launcher", Kind::integer, &SeamConfig::skip_launcher},
    {"widescreen", Kind::integer, &SeamConfig::widescreen},
    {"aspect_index", Kind::integer, &SeamConfig::aspect_index},
    {"adaptive_view", Kind::integer, &SeamConfig::adaptive_view},
    {"netplay_view", Kind::integer, &SeamConfig::netplay_view},
    {"gyro_sensitivity", Kind::real, nullptr, &SeamConfig::gyro_sensitivity},
    {"assist_tools", Kind::integer, &SeamConfig::assist_tools},
    {"assist_fast_forward_multiplier", Kind::integer, &SeamConfig::assist_fast_forward_multiplier},
    {"assist_rewind_key", Kind::integer, &SeamConfig::assist_rewind_key},
    {"assist_fast_key", Kind::integer, &SeamConfig::assist_fast_key},
    {"assist_rewind_pad", Kind::integer, &SeamConfig::assist_rewind_pad},
    {"assist_fast_pad", Kind::integer, &SeamConfig::assist_fast_pad},
    {"rom_patch_enabled", Kind::integer, &SeamConfig::rom_patch_enabled},
    {"rom_patch_path", Kind::text, nullptr, nullptr, &SeamConfig::rom_patch_path},
};

// Leading decimal digits with an optional sign after leading white space; 0 without digits.
int32_t leading_int(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Capping inside the loop keeps the 64-bit value from overflowing on a long run of digits.
        // The cap is one above INT32_MAX so that -2147483648 can still be reached; 99999999999
        // ends as 2147483647.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1; // saturate, then clamp below
    }
    v = negative ? -v : v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return int32_t(v);
}

// The leading number of the text, read the same way whatever the process locale says.
float leading_float(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (i < s.size() && s[i] == '+') ++i;
    float v = 0.0f;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // Text without a number, or a number out of range for float, gives 0.
    return r.ec == std::errc() ? v : 0.0f;
}

// The lines of a file with trailing carriage returns removed; false when it cannot be read
// (a missing file reads as no lines when missing_ok).
bool file_lines(const std::string& path, std::vector<std::string>* lines, bool missing_ok) {
    std::string text;
    const lini::Read r = lini::read(path.c_str(), &text);
    // Missing is kept apart from unreadable: a save may start a new file, but must not replace one
    // whose contents it could not read.
    if (r == lini::Read::missing) return missing_ok;
    if (r != lini::Read::ok) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        // A last line without a line feed still counts, while a line feed at the very end adds no
        // empty line.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        at = nl + 1;
    }
    return true;
}

// Calls fn(key, value) for each key line of the section (exact, case-sensitive header).
template <typename Fn>
bool read_section(const std::string& path, const char* header, Fn fn) {
    std::vector<std::string> lines;
    // The file is read whole before fn is first called, so a failed read leaves the caller's
    // fields untouched.
    if (!file_lines(path, &lines, false)) return false;
    const std::size_t header_len = std::strlen(header);
    bool inside = false;
    for (std::string line : lines) {
        std::size_t a = 0;
        while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
        std::size_t b = line.size();
        while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r' || line[b - 1] == '\n')) --b;
        line = line.substr(a, b - a);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The header carries its closing bracket, so [LauncherX] does not match [Launcher],
            // while text after the bracket is ignored. A section that appears twice is read both
            // times, and the later value wins.
            inside = line.compare(0, header_len, header) == 0;
            continue;
        }
        if (!inside) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The line is split at its first equals sign, so a value may hold more of them:
        // "rom_patch_path = a=b" gives "a=b".
        fn(tolvane::trim(line.substr(0, eq), " \t"), tolvane::trim(line.substr(eq + 1), " \t"));
    }
    return true;
}

// Keeps every line outside the section; foreign_keys receives the key lines inside it that
// keep is true for. False when the old file exists but cannot be read.
template <typename Keep>
bool lines_without_section(const std::string& path, const char* header, std::vector<std::string>* kept,
                           std::vector<std::string>* foreign_keys, Keep keep) {
    std::vector<std::string> lines;
    if (!file_lines(path, &lines, true)) return false;
    const std::size_t header_len = std::strlen(header);
    bool inside = false;
    for (const std::string& line : lines) {
        std::size_t a = 0;
        while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
        if (a < line.size() && line[a] == '[') {
            // Leading blanks are skipped as in read_section, so both agree on where a section
            // starts. Otherwise a save could leave an old copy of the section in the file.
            inside = line.compare(a, header_len, header) == 0;
            if (!inside) kept->push_back(line);
            continue;
        }
        if (!inside) {
            kept->push_back(line);
            continue;
        }
        const std::size_t eq = line.find('=');
        // Inside the section, lines without an equals sign, such as blank lines and plain
        // comments, are dropped.
        if (eq == std::string::npos) continue;
        std::size_t e = eq;
        while (e > a && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        // The line is kept as it stood, spacing included; only its trimmed key is given to keep.
        if (keep(line.substr(a, e - a))) foreign_keys->push_back(line);
    }
    while (!kept->empty() && kept->back().empty()) kept->pop_back();
    return true;
}

bool write_with_section(const std::string& path, const std::vector<std::string>& kept, const std::string& section) {
    std::string out;
    for (const std::string& l : kept) out += l + "\n";
    // One blank line separates the section from what precedes it. The trailing blank lines were
    // removed from kept beforehand, so repeated saves do not pile them up.
    if (!kept.empty()) out += "\n";
    out += section;
    return lini::write(path.c_str(), out);
}

// A text value written to the file: one holding a line break is never written.
std::string safe_value(const std::string& v) { return launcher_text::has_line_break(v.c_str()) ? std::string() : v; }

} // namespace

void seam_config_load(const std::string& path, SeamConfig& c) {
    const bool read = read_section(path, "[Launcher]", [&](const std::string& k, const std::string& v) {
        for (const Key& key : kLauncherKeys) {
            // A key not in the table is ignored, and a field whose key is absent from the file
            // keeps the value the caller passed in.
            if (k != key.name) continue;
            switch (key.kind) {
            case Kind::integer: c.*key.integer = leading_int(v); break;
            case Kind::real: c.*key.real = leading_float(v); break;
            // A value the writer would refuse (a carriage return inside the line) is not kept.
            case Kind::text: c.*key.text = safe_value(v); break;
            case Kind::screen:
                // An unknown token falls back to 0, raw, which is why the loop starts at 1.
                c.*key.integer = 0;
                for (int i = 1; i < 5; ++i)
                    if (v == kScreenTokens[i]) c.*key.integer = i;
                break;
            }
            return;
        }
    });
    if (!read) return;
    // Clamping also covers text that is not a number: "scale = abc" reads as 0 and becomes 1.
    c.scale = c.scale < 1 ? 1 : c.scale > 8 ? 8 : c.scale;
    c.volume = c.volume < 0 ? 0 : c.volume > 100 ? 100 : c.volume;
    if (c.screen < 0 || c.screen > 4) c.screen = 0;
    if (c.fullscreen < 0 || c.fullscreen > 2) c.fullscreen = 0;
    // Written as a negated comparison because a comparison with NaN is false; a plain "less than"
    // test would let NaN through.
    if (!(c.gyro_sensitivity >= 0.25f)) c.gyro_sensitivity = 0.25f; // NaN too
    if (c.gyro_sensitivity > 4.0f) c.gyro_sensitivity = 4.0f;
    c.assist_tools = c.assist_tools > 1 ? 1 : c.assist_tools < -1 ? -1 : c.assist_tools;
    // Checked after the whole section is read, because rom_patch_enabled stands before
    // rom_patch_path in the file. A patch without a path is turned off.
    c.rom_patch_enabled = c.rom_patch_enabled != 0 && !c.rom_patch_path.empty() ? 1 : 0;
}

bool seam_config_save(const std::string& path, const SeamConfig& c) {
    std::vector<std::string> kept, unused;
    // Nothing inside the old section is carried over: the lambda refuses all keys, so unknown ones
    // disappear on save.
    if (!lines_without_section(path, "[Launcher]", &kept, &unused, [](const std::string&) { return false; })) return false;
    // A patch path that cannot be written leaves the patch off.
    SeamConfig out = c;
    out.rom_patch_path = safe_value(c.rom_patch_path);
    if (out.rom_patch_path.empty()) out.rom_patch_enabled = 0;
    std::string s = "[Launcher]\n";
    for (const Key& key : kLauncherKeys) {
        std::string value;
        switch (key.kind) {
        case Kind::integer: value = launcher_text::decimal(out.*key.integer); break;
        case Kind::real: value = launcher_text::general6(out.*key.real); break;
        case Kind::text: value = out.*key.text; break;
        // The range check keeps the array access in bounds, since a config that did not come
        // through seam_config_load may hold another number.
        case Kind::screen: value = kScreenTokens[out.screen >= 0 && out.screen <= 4 ? out.screen : 0]; break;
        }
        s += std::string(key.name) + " = " + value + "\n";
    }
    return write_with_section(path, kept, s);
}

void seam_solar_load(const std::string& path, SeamSolar& solar) {
    // The result is ignored: after a failed read solar keeps the caller's values. The numbers are
    // stored as read, without a range check.
    read_section(path, "[Solar]", [&](const std::string& k, const std::string& v) {
        if (k == "zip") solar.zip = safe_value(v);
        else if (k == "country") solar.country = safe_value(v);
        else if (k == "source") solar.source = v == "manual" ? 1 : 0;
        else if (k == "manual_step") solar.manual_step = leading_int(v);
        else if (k == "full_sun") solar.full_sun = leading_int(v);
    });
}

bool seam_solar_save(const std::string& path, const SeamSolar& solar) {
    std::vector<std::string> kept, foreign;
    // Unlike section Launcher, unknown keys survive a save here. A commented-out setting such as
    // "# zip = x" survives too, as its key reads as "# zip".
    auto is_foreign = [](const std::string& key) {
        for (const char* k : kOwned)
            if (key == k) return false;
        return true;
    };
    if (!lines_without_section(path, "[Solar]", &kept, &foreign, is_foreign)) return false;
    std::string s = "[Solar]\n";
    s += "zip = " + safe_value(solar.zip) + "\n";
    s += "country = " + safe_value(solar.country) + "\n";
    s += std::string("source = ") + (solar.source == 1 ? "manual" : "live") + "\n";
    s += "manual_step = " + launcher_text::decimal(solar.manual_step) + "\n";
    s += "full_sun = " + launcher_text::decimal(solar.full_sun) + "\n";
    // Foreign lines follow the known keys, in their old order.
    for (const std::string& l : foreign) s += l + "\n";
    return write_with_section(path, kept, s);
}

std::string toml_string_value(const std::string& toml, const std::string& table, const std::string& key) {
    std::vector<std::string> lines;
    if (!file_lines(toml, &lines, false)) return {};
    // Empty until the first header, so an empty table name finds keys placed above all tables.
    std::string current;
    for (const std::string& line : lines) {
        std::size_t a = 0;
        while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
        if (a >= line.size() || line[a] == '#' || line[a] == ';') continue;
        if (line[a] == '[') {
            const std::size_t close = line.find(']', a + 1);
            if (close != std::string::npos) current = line.substr(a + 1, close - a - 1);
            continue;
        }
        if (current != table) continue;
        const std::size_t eq = line.find('=', a);
        if (eq == std::string::npos) continue;
        std::size_t e = eq;
        while (e > a && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        if (line.compare(a, e - a, key) != 0 || e - a != key.size()) continue;
        const std::string value = line.substr(eq + 1);
        const std::size_t q1 = value.find('"');
        const std::size_t q2 = value.rfind('"');
        // A value without two quotes is passed over and the search goes on; otherwise the first
        // match wins.
        if (q1 == std::string::npos || q2 == q1) continue;
        // For rom = "a.gba" the value starts with a blank, so the quotes are at 1 and 7 and the 5
        // characters between them are returned. Backslash escapes are not interpreted.
        return value.substr(q1 + 1, q2 - q1 - 1);
    }
    return {};
}

std::string toml_path_value(const std::string& toml, const std::string& table, const std::string& key) {
    const std::string v = toml_string_value(toml, table, key);
    if (v.empty()) return {};
    const fs::path p(v);
    // An absolute path is returned exactly as written; only relative ones are joined and
    // normalised.
    if (p.is_absolute()) return v;
    const fs::path joined = fs::path(toml).parent_path() / p;
    std::error_code ec;
    // The weak form is used because it accepts a path whose last parts do not exist; this function
    // does not check that the file is there.
    const fs::path canon = fs::weakly_canonical(joined, ec);
    return ec ? joined.string() : canon.string();
}

std::string read_remembered_media(const std::string& cfg_path) {
    std::vector<std::string> lines;
    if (!file_lines(cfg_path, &lines, false) || lines.empty()) return {};
    std::string first = lines[0];
    while (!first.empty() && (first.back() == '\t' || first.back() == '\n' || first.back() == '\r' || first.back() == ' '))
        first.pop_back();
    if (first.empty()) return {};
    fs::path p(first);
    // A relative entry is taken from the folder of the cfg file, not from the working directory.
    if (p.is_relative()) p = fs::path(cfg_path).parent_path() / p;
    std::error_code ec;
    // A remembered file that has since been moved or deleted reads as nothing remembered.
    if (!fs::exists(p, ec) || ec) return {};
    const fs::path canon = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : canon.string();
}

bool write_remembered_media(const std::string& cfg_path, const std::string& media_path) {
    // read_remembered_media takes only the first line, so a path with a line break would come back
    // cut short.
    if (media_path.empty() || launcher_text::has_line_break(media_path.c_str())) return false;
    return lini::write(cfg_path.c_str(), media_path + "\n");
}

} // namespace seam

} // namespace tolvane::launcher
