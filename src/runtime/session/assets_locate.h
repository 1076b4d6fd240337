#pragma once
// Finding and checking the BIOS and cartridge images: the configured path alone when one is
// given; else the remembered path, then the host's file dialog until a file passes or the user
// cancels.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace tolvane {

struct AssetSpec {
    const char* label = "";
    // Consecutive NUL-terminated strings (description, patterns, ...) ended by an empty one;
    // null means one "All Files" / "*.*" entry.
    const char* dialog_filter = nullptr;
    const char* dialog_title = "";
    const char* cache_file = "";
    uint64_t expected_size = 0;
    // Largest file that is read at all (0: the readers' own limit); a larger one is refused
    // from its size on the file system, before a byte is read.
    uint64_t max_size = 0;
    const char* expected_sha1 = nullptr;
    uint32_t expected_crc32 = 0;
    // A digest mismatch rejects the file (true) or only warns (false).
    bool strict = false;
    bool remember = true;
    // The cache file is consulted but never written (a look at what a session would run).
    bool read_only = false;
};

struct AssetResult {
    bool ok = false;
    std::string path;
    std::vector<uint8_t> bytes;
    std::string sha1;
    uint32_t crc32 = 0;
    std::string warning;
    std::string error;
    // The file was read but its digests differ from the expected ones.
    bool digest_mismatch = false;
    // The file was refused unread for its size; file_size is the size the file system gave.
    bool too_large = false;
    uint64_t file_size = 0;
    // The file was the configured one (named by the command line or the TOML file).
    bool named = false;
};

// The modal services of the search; the session's default uses the platform dialogs, tests and
// headless runs hand in their own.
struct AssetUi {
    enum class Pick { chosen, cancelled, unavailable };
    // Shows the open-file dialog; fills *path when a file was chosen.
    std::function<Pick(const std::string& title, const std::vector<std::string>& filter, std::string* path)> pick;
    std::function<void(const std::string& caption, const std::string& text, bool warning)> message;
};
AssetUi platform_asset_ui(const platform::PlatformSettings& settings);
// A UI with no dialog at all: every pick is "unavailable" and messages go nowhere.
AssetUi headless_asset_ui();

// The whole search with the platform dialogs.
AssetResult resolve_asset(const std::string& configured_path, const AssetSpec& spec,
                          const std::string& program_path, const platform::PlatformSettings& settings);
// The same with the given dialog services. A configured path is checked and that is the
// answer. The cache file is spec.cache_file in the program's folder, or that path itself when
// it is absolute. When the dialog is unavailable and the remembered file was rejected, the
// result is that file's rejection (so a headless run can say why) instead of the plain cancel.
AssetResult resolve_asset(const std::string& configured_path, const AssetSpec& spec,
                          const std::string& program_path, const AssetUi& ui);
// Checks one given path without search, dialog or cache.
AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec);

// The session's two searches: the BIOS (16384 bytes, another digest only warns) and the
// cartridge (at most 64 MiB, its digest must match). cache_file is the remembered-path file.
AssetSpec bios_asset_spec(const std::string& expected_sha1, uint32_t expected_crc32, const char* cache_file);
AssetSpec rom_asset_spec(const std::string& label, const std::string& expected_sha1, uint32_t expected_crc32,
                         const char* cache_file);
// The one line that says why a cartridge search failed.
std::string rom_failure_text(const AssetResult& rom, const std::string& expected_sha1);
// The one line for a BIOS accepted with a digest warning: the SHA-1 it has and the one
// expected; "" when it had no warning.
std::string bios_warning_text(const AssetResult& bios, const std::string& expected_sha1);

// Whole-file reads of ordinary files only (a folder, pipe or device is refused without
// blocking). Both refuse files above 1 GiB (or max_size) before reading; the error texts
// carry the system's reason.
std::vector<uint8_t> read_file(const std::string& path, std::string* error, uint64_t max_size = 0,
                               bool* too_large = nullptr, uint64_t* size_out = nullptr);
bool read_session_file(const std::string& path, std::vector<uint8_t>* out, std::string* error);

} // namespace tolvane
