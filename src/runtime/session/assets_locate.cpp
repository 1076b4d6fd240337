/*
 * Locates an image file, reads it whole and checks its size and digests before a session may use
 * it. The spec builders describe what is expected, resolve_asset decides which path to try, and
 * every candidate passes through the same check. An accepted path can be stored in a one-line
 * cache file, which the next search reads before it opens a dialog. Dialogs and message boxes are
 * reached only through the AssetUi callbacks, so the search also runs without a screen. Failures
 * travel back as text and flags in AssetResult.
 */
#include "runtime/session/assets_locate.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/bios_identity.h"
#include "common/image_digests.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// No image this runtime reads comes near this; anything larger is refused before allocating.
constexpr uint64_t kMaxReadableFile = uint64_t(1) << 30;
// A remembered path is one line.
constexpr uint64_t kMaxCacheFile = 64 * 1024;
// 64 MiB is 67108864 bytes; the limit reaches read_file through the spec's max_size.
constexpr uint64_t kMaxRomSize = 64ull << 20;

// Each literal ends in a written NUL plus the one the language adds, and together they form the
// empty string at which filter_list stops.
const char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
const char kRomFilter[] = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";

// Pads to eight digits: 0xBEEF gives "0000BEEF".
std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::vector<std::string> filter_list(const char* filter) {
    std::vector<std::string> out;
    if (!filter) return {"All Files", "*.*"};
    // Each step jumps over one string and its NUL. Descriptions land at even indexes and patterns
    // at odd ones, which platform_asset_ui depends on.
    for (const char* p = filter; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

// Checks from cheap to costly: read, emptiness, size, digests. The first failure returns with ok
// false and the reason in error. Bytes already read may still be in a rejected result;
// resolve_asset clears them before it hands one out.
AssetResult load_and_validate(const std::string& path, const AssetSpec& spec) {
    AssetResult r;
    r.path = path;
    std::string err;
    r.bytes = read_file(path, &err, spec.max_size, &r.too_large, &r.file_size);
    if (!err.empty()) {
        r.error = err;
        return r;
    }
    // A file of zero length can be read without an error text, so it needs its own refusal.
    if (r.bytes.empty()) {
        r.error = "read failed: " + path;
        return r;
    }
    const std::string label = spec.label ? spec.label : "";
    if (spec.expected_size != 0 && r.bytes.size() != spec.expected_size) {
        r.error = label + " size mismatch: got " + std::to_string(r.bytes.size()) + " bytes, expected " +
                  std::to_string(spec.expected_size) + " bytes.";
        return r;
    }
    const ImageDigests digests = image_digests(r.bytes.data(), r.bytes.size());
    r.sha1 = digests.sha1.hex();
    r.crc32 = digests.crc32;
    const bool have_sha1 = spec.expected_sha1 && *spec.expected_sha1;
    // An expected CRC of 0 and a missing or empty SHA-1 each mean "not checked"; with neither
    // given, any content matches. When both are given, both must agree.
    const bool crc_ok = spec.expected_crc32 == 0 || spec.expected_crc32 == r.crc32;
    bool match = crc_ok;
    if (have_sha1) {
        const std::string want = spec.expected_sha1;
        // The equal length keeps the index below inside r.sha1. Only the expected text is lowered,
        // so a match needs the computed digest in lower case.
        match = crc_ok && want.size() == r.sha1.size();
        for (std::size_t i = 0; match && i < want.size(); ++i)
            match = std::tolower(static_cast<unsigned char>(want[i])) == r.sha1[i];
    }
    if (match) {
        r.ok = true;
        return r;
    }
    r.digest_mismatch = true;
    std::string text = label + " hash mismatch:\n  SHA-1 got " + r.sha1;
    if (have_sha1) text += "\n        expected " + std::string(spec.expected_sha1);
    text += "\n  CRC32 got " + hex8(r.crc32);
    if (spec.expected_crc32 != 0) text += "\n        expected " + hex8(spec.expected_crc32);
    if (spec.strict) {
        r.error = text;
        return r;
    }
    // The lenient case sets ok and warning together, so a caller that tests only ok will miss that
    // the digests differ.
    r.warning = text + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
    r.ok = true;
    return r;
}

// The outcome of the write is not looked at: a path that could not be stored does not fail the
// search that found it.
void write_cache(const std::string& cache_path, const std::string& asset_path) {
    const std::string line = asset_path + "\n";
    tolvane::platform::write_regular_file(cache_path, line.data(), line.size());
}

// An empty path or a file system error counts as absent, and the error_code form keeps the check
// from throwing.
bool exists_quiet(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !ec;
}

std::string program_dir_of(const std::string& program_path) {
    if (program_path.empty()) return {};
    fs::path p(program_path);
    // A bare program name has no folder part. The empty result makes resolve_asset use the cache
    // file name as it stands, relative to the current folder.
    if (!p.has_parent_path()) return {};
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) return p.parent_path().string();
    return abs.parent_path().string();
}

} // namespace

AssetUi platform_asset_ui(const platform::PlatformSettings& settings) {
    AssetUi ui;
    // Both callbacks hold their own copy of the settings, so the AssetUi may outlive the argument.
    ui.pick = [settings](const std::string& title, const std::vector<std::string>& filter, std::string* path) {
        // The pattern entries of the filter list (every second string).
        std::vector<std::string> patterns;
        // Turns "*.gba;*.GBA" into "*.gba *.GBA"; kRomFilter yields that entry and "*.*".
        for (std::size_t i = 1; i < filter.size(); i += 2) {
            std::string item = filter[i];
            for (char& c : item)
                if (c == ';') c = ' ';
            patterns.push_back(item);
        }
        auto r = tolvane::platform::open_file_dialog(settings, title, patterns);
        if (r.status == tolvane::platform::DialogStatus::chosen) {
            *path = r.path;
            return AssetUi::Pick::chosen;
        }
        // Cancelled and unavailable must stay apart, since resolve_asset reports an earlier
        // rejection only for the latter.
        return r.status == tolvane::platform::DialogStatus::cancelled ? AssetUi::Pick::cancelled
                                                                      : AssetUi::Pick::unavailable;
    };
    ui.message = [settings](const std::string& caption, const std::string& text, bool warning) {
        tolvane::platform::message_box(settings, caption, text, warning);
    };
    return ui;
}

AssetUi headless_asset_ui() {
    AssetUi ui;
    ui.pick = [](const std::string&, const std::vector<std::string>&, std::string*) {
        return AssetUi::Pick::unavailable;
    };
    ui.message = [](const std::string&, const std::string&, bool) {};
    return ui;
}

AssetResult resolve_asset(const std::string& configured_path, const AssetSpec& spec,
                          const std::string& program_path, const platform::PlatformSettings& settings) {
    return resolve_asset(configured_path, spec, program_path, platform_asset_ui(settings));
}

AssetResult resolve_asset(const std::string& configured_path, const AssetSpec& spec,
                          const std::string& program_path, const AssetUi& ui) {
    const std::string dir = program_dir_of(program_path);
    const std::string cache_file = spec.cache_file ? spec.cache_file : "";
    // For program "/opt/game/run" and cache file "rom.txt" this gives "/opt/game/rom.txt".
    const std::string cache_path =
        dir.empty() || fs::path(cache_file).is_absolute() ? cache_file : (fs::path(dir) / cache_file).string();
    const std::string label = spec.label ? spec.label : "";

    // A file the player named is the answer, good or bad: a remembered or picked file in its
    // place would run something other than what was asked for. A missing file is refused like
    // an unreadable one, with the system's reason.
    if (!configured_path.empty()) {
        AssetResult r = load_and_validate(configured_path, spec);
        // Set on failure too, so the caller can tell a refused named file from a search that found
        // nothing. A warning is only returned here, not shown through ui.
        r.named = true;
        if (r.ok && spec.remember && !spec.read_only) write_cache(cache_path, configured_path);
        if (!r.ok) r.bytes.clear();
        return r;
    }
    AssetResult rejected;
    bool have_rejected = false;
    if (spec.remember) {
        // Only an ordinary file is read: a pipe under the name would block the start-up.
        std::vector<uint8_t> bytes;
        tolvane::platform::read_regular_file_bounded(cache_path, &bytes, kMaxCacheFile);
        std::string line(bytes.begin(), bytes.end());
        // Only the first line counts, and a file with Windows line ends works: "/roms/a.gba\r\n"
        // becomes "/roms/a.gba". An empty cache gives an empty line, which exists_quiet turns
        // down, and the search goes on to the dialog.
        line = line.substr(0, line.find('\n'));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (exists_quiet(line)) {
            AssetResult r = load_and_validate(line, spec);
            if (r.ok) return r;
            // Kept for the case where no dialog can be shown; otherwise its reason would be lost.
            rejected = std::move(r);
            have_rejected = true;
        }
    }
    const std::vector<std::string> filter = filter_list(spec.dialog_filter);
    // Each refused pick shows its reason and asks again. The loop ends with an accepted file or
    // with anything other than a chosen, non-empty path. A missing pick callback counts as
    // unavailable, so an empty AssetUi ends at the first round.
    for (;;) {
        std::string chosen;
        const AssetUi::Pick pick = ui.pick ? ui.pick(spec.dialog_title ? spec.dialog_title : "", filter, &chosen)
                                           : AssetUi::Pick::unavailable;
        if (pick != AssetUi::Pick::chosen || chosen.empty()) {
            if (pick == AssetUi::Pick::unavailable && have_rejected) {
                rejected.bytes.clear();
                return rejected;
            }
            AssetResult r;
            r.error = label + ": no file selected (dialog cancelled).";
            return r;
        }
        AssetResult r = load_and_validate(chosen, spec);
        if (r.ok) {
            if (!r.warning.empty() && ui.message) ui.message(label, r.warning, true);
            // Written only after the check has passed, so a refused pick never replaces the
            // remembered path.
            if (spec.remember && !spec.read_only) write_cache(cache_path, chosen);
            return r;
        }
        if (ui.message) ui.message(label, r.error + "\n\nPlease pick a different file.", false);
    }
}

// The spec holds bare pointers into expected_sha1 and cache_file. Both must stay alive and
// unchanged for as long as the spec is used, so no temporary string may be passed.
AssetSpec bios_asset_spec(const std::string& expected_sha1, uint32_t expected_crc32, const char* cache_file) {
    AssetSpec spec;
    spec.label = "GBA BIOS";
    spec.dialog_filter = kBiosFilter;
    spec.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
    spec.cache_file = cache_file;
    spec.expected_size = 16384;
    spec.expected_sha1 = expected_sha1.c_str();
    spec.expected_crc32 = expected_crc32;
    spec.strict = false;
    spec.remember = true;
    return spec;
}

// Here label is borrowed in the same way as the digest and the cache name. With expected_size 0
// any length up to the limit is accepted and the digests decide.
AssetSpec rom_asset_spec(const std::string& label, const std::string& expected_sha1, uint32_t expected_crc32,
                         const char* cache_file) {
    AssetSpec spec;
    spec.label = label.c_str();
    spec.dialog_filter = kRomFilter;
    spec.dialog_title = "Select the game ROM (.gba)";
    spec.cache_file = cache_file;
    spec.expected_size = 0;
    spec.max_size = kMaxRomSize;
    spec.expected_sha1 = expected_sha1.c_str();
    spec.expected_crc32 = expected_crc32;
    // A cartridge that is not the expected image is refused here, so it is never remembered.
    spec.strict = true;
    spec.remember = true;
    return spec;
}

std::string rom_failure_text(const AssetResult& rom, const std::string& expected_sha1) {
    // Tested first because a file refused for its size was never read and has no digest to report.
    if (rom.too_large) return "invalid ROM size: " + std::to_string(rom.file_size) + " bytes";
    if (rom.digest_mismatch && rom.sha1 != expected_sha1)
        return "ROM SHA-1 mismatch: got " + rom.sha1 + " expected " + expected_sha1;
    if (rom.digest_mismatch) return "ROM CRC-32 mismatch for " + rom.path;
    return "ROM resolution failed: " + rom.error;
}

std::string bios_warning_text(const AssetResult& bios, const std::string& expected_sha1) {
    if (bios.warning.empty()) return {};
    // Lowered to compare with the computed digest. If the SHA-1 agrees, the warning can only have
    // come from the CRC-32.
    std::string want = expected_sha1;
    for (char& c : want) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (bios.sha1 != want) return bios_digest_warning(bios.sha1, expected_sha1);
    return "BIOS CRC-32 mismatch: got " + hex8(bios.crc32) + "; runs with a warning";
}

AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec) {
    const std::string label = spec.label ? spec.label : "";
    if (path.empty()) {
        AssetResult r;
        r.error = label + ": no file selected.";
        return r;
    }
    std::error_code ec;
    // Sorts out folders and missing files with one fixed text before a read is tried; a symbolic
    // link to an ordinary file passes.
    if (fs::is_regular_file(path, ec) && !ec) return load_and_validate(path, spec);
    AssetResult r;
    r.path = path;
    r.error = label + ": file is missing or is not a regular file.";
    return r;
}

std::vector<uint8_t> read_file(const std::string& path, std::string* error, uint64_t max_size, bool* too_large,
                               uint64_t* size_out) {
    std::vector<uint8_t> out;
    std::string why;
    uint64_t size = 0;
    using tolvane::platform::ReadStatus;
    const ReadStatus st = tolvane::platform::read_regular_file_bounded(path, &out, max_size ? max_size : kMaxReadableFile,
                                                                       &size, &why);
    // Both optional outputs are set on success as well, so a caller can reuse its variables.
    if (too_large) *too_large = st == ReadStatus::too_large;
    if (size_out) *size_out = size;
    std::string text;
    switch (st) {
    case ReadStatus::ok: return out;
    case ReadStatus::open_failed: text = "open failed: " + path + ": " + why; break;
    case ReadStatus::size_failed: text = "ftell failed: " + path + ": " + why; break;
    case ReadStatus::too_large: text = "file too large: " + path + ": " + why; break;
    case ReadStatus::short_read: text = "short read: " + path + ": " + why; break;
    case ReadStatus::not_regular: text = "cannot use " + path + ": " + why; break;
    }
    // Partial data is dropped, so a failure gives an empty vector. *error is written only on
    // failure, and load_and_validate tells success by its staying empty.
    out.clear();
    if (error) *error = text;
    return out;
}

// Unlike in load_and_validate, an empty file that reads well is a success. Go by the return value:
// *out is not cleared here on failure.
bool read_session_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    using tolvane::platform::ReadStatus;
    std::string why;
    std::string text;
    switch (tolvane::platform::read_regular_file_bounded(path, out, kMaxReadableFile, nullptr, &why)) {
    case ReadStatus::ok: return true;
    case ReadStatus::open_failed: text = "could not open " + path + ": " + why; break;
    case ReadStatus::size_failed: text = "could not stat " + path + ": " + why; break;
    case ReadStatus::too_large: text = "could not read " + path + " (file " + why + ")"; break;
    case ReadStatus::short_read:
    case ReadStatus::not_regular: text = "could not read " + path + ": " + why; break;
    }
    if (error) *error = text;
    return false;
}

} // namespace tolvane
