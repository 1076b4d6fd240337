// Sidecar slot files of mods: "RIZARAD1", a CRC-checked header, an identity and a payload;
// two generations (current and backup) so a damaged or interrupted write never loses the slot.
#include <cstring>
#include <system_error>

#include "common/bytes.h"
#include "gba/crc32.h"
#include "platform/platform.h"
#include "platform/safe_file.h"
#include "runtime/session/mod_state.h"

namespace fs = std::filesystem;

namespace tolvane::debug {
namespace {

// Eight characters without a closing null, so it is compared and copied by size, not as a C
// string.
constexpr char kMagic[8] = {'R', 'I', 'Z', 'A', 'R', 'A', 'D', '1'};
constexpr uint32_t kVersion = 1;
// Magic at 0, version at 8, identity length at 12, payload length at 16, CRC at 20: 8 + 4 * 4 = 24
// bytes. The identity and then the payload follow.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kMaxKey = 48;
constexpr uint32_t kMaxIdentity = 256;
constexpr uint32_t kMaxPayload = 0x1000000;
// 24 + 256 + 16777216 = 16777496 bytes, the largest file the writer can produce and the bound for
// reading one.
constexpr uint64_t kMaxFile = kHeaderSize + kMaxIdentity + kMaxPayload;

// kMissing and kDamaged send read_mod_state_slot on to the backup; kOtherIdentity ends the search.
enum SidecarRead { kLoaded = 0, kMissing = 1, kDamaged = 2, kOtherIdentity = 3 };

bool fail(std::string* err, const char* text) {
    if (err) *err = text;
    return false;
}

constexpr auto& le32 = load_le32;
constexpr auto& put32 = store_le32;

// A drive letter and colon not followed by a separator names a folder relative to that
// drive's current folder, which no caller can predict.
bool is_drive_relative_path(const fs::path& p) {
    const std::string s = p.string();  // bytes as given; only ASCII is looked at
    if (s.size() < 2 || s[1] != ':') return false;
    const char c = s[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    // "C:" and "C:mods" are drive-relative; "C:/mods" and "C:\mods" are not.
    return s.size() == 2 || (s[2] != '/' && s[2] != '\\');
}

// Shared by reading and writing, so both reach the same file for a key and refuse the same
// directories.
bool check_slot(const fs::path& dir, const std::string& key, std::string* canonical, std::string* err) {
    if (!canonical_mod_slot_key(key, canonical, err)) return false;
    if (is_drive_relative_path(dir)) return fail(err, "mod state: drive-relative sidecar directory rejected");
    return true;
}

fs::path slot_file(const fs::path& dir, const std::string& key, const char* suffix) {
    return dir / (key + suffix);
}

// Fills payload only when it returns kLoaded, so a failed try at the current file leaves nothing
// behind for the backup try.
int read_sidecar_file(const fs::path& file, const std::string& identity, std::vector<uint8_t>* payload) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    // A status error counts as missing too, so the caller still tries the backup.
    if (ec || !fs::exists(st)) return kMissing;
    std::vector<uint8_t> bytes;
    if (platform::read_regular_file_bounded(file, &bytes, kMaxFile) != platform::ReadStatus::ok) return kDamaged;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return kDamaged;
    const uint32_t version = le32(&bytes[8]);
    const uint32_t identity_length = le32(&bytes[12]);
    const uint32_t payload_length = le32(&bytes[16]);
    // The three parts must add up to the file size exactly: identity length 10 and payload length
    // 100 need 24 + 10 + 100 = 134 bytes, so a cut or extended file is damaged. The sum is made in
    // 64 bits so that it cannot wrap.
    if (version != kVersion || identity_length > kMaxIdentity || payload_length > kMaxPayload ||
        kHeaderSize + uint64_t(identity_length) + payload_length != bytes.size())
        return kDamaged;
    const uint32_t stored = le32(&bytes[20]);
    // The writer computed the CRC while this field was zero, so it is cleared in the copy after
    // the stored value has been taken out.
    put32(&bytes[20], 0);
    if (gba::crc32(bytes.data(), bytes.size()) != stored) return kDamaged;
    const char* id = reinterpret_cast<const char*>(&bytes[kHeaderSize]);
    // Compared only after the CRC matched, so kOtherIdentity means an intact file that belongs to
    // something else, not a damaged identity.
    if (identity_length != identity.size() || std::memcmp(id, identity.data(), identity_length) != 0)
        return kOtherIdentity;
    const auto body = bytes.begin() + long(kHeaderSize + identity_length);
    payload->assign(body, bytes.end());
    return kLoaded;
}

} // namespace

// Lowers the case before testing each character, so "Slot-1" gives "slot-1". Dots and separators
// are refused, which keeps key plus suffix a single file name. out is written only on success.
bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* err) {
    if (!out || key.empty() || key.size() > kMaxKey) return fail(err, "mod state: invalid slot key");
    std::string k = key;
    for (char& c : k) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return fail(err, "mod state: slot key contains unsafe characters");
    }
    if (k[0] == '-' || k[0] == '_') return fail(err, "mod state: slot key must start alphanumeric");
    *out = k;
    return true;
}

bool write_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<uint8_t>& payload, std::string* err) {
    std::string k;
    if (!check_slot(dir, key, &k, err)) return false;
    if (identity.size() > kMaxIdentity || payload.size() > kMaxPayload)
        return fail(err, "mod state: sidecar identity or payload too large");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(err, "mod state: cannot create sidecar directory");

    std::vector<uint8_t> file(kHeaderSize, 0);
    std::memcpy(file.data(), kMagic, sizeof kMagic);
    put32(&file[8], kVersion);
    put32(&file[12], uint32_t(identity.size()));
    put32(&file[16], uint32_t(payload.size()));
    file.insert(file.end(), identity.begin(), identity.end());
    file.insert(file.end(), payload.begin(), payload.end());
    // Covers header, identity and payload with the CRC field still zero; the value is stored only
    // after it has been computed.
    put32(&file[20], gba::crc32(file.data(), file.size()));

    const fs::path tmp = slot_file(dir, k, ".tmp");
    const fs::path current = slot_file(dir, k, ".mods");
    const fs::path backup = slot_file(dir, k, ".bak");
    if (write_file_synced(tmp.string(), file.data(), file.size(), false) != WriteFileResult::ok)
        return fail(err, "mod state: temporary sidecar write failed");
    // The data has to reach the disk before the rename, or a power loss could leave the final name
    // on incomplete contents.
    if (!platform::fsync_path(tmp, false)) {
        fs::remove(tmp, ec);
        return fail(err, "mod state: temporary sidecar flush failed");
    }
    // The previous generation becomes the backup; an older backup goes only once a current
    // file exists to take its place.
    std::error_code st_ec;
    if (fs::exists(fs::status(current, st_ec)) && !st_ec) {
        // The error is ignored: having no backup yet is normal, and a real obstacle shows up in
        // the rename below.
        fs::remove(backup, ec);
        std::error_code mv;
        fs::rename(current, backup, mv);
        if (mv) {
            // The current file has not moved at this point, so dropping .tmp restores the earlier
            // state of the slot, apart from the older backup.
            fs::remove(tmp, ec);
            return fail(err, "mod state: cannot make sidecar backup");
        }
    }
    std::error_code mv;
    fs::rename(tmp, current, mv);
    // Flushes the directory so that the renames themselves last, before mv is tested, because the
    // move to .bak matters even when the second rename failed. An empty dir stands for the current
    // folder.
    platform::fsync_path(dir.empty() ? fs::path(".") : dir, true);
    if (mv) return fail(err, "mod state: atomic sidecar replacement failed (backup retained)");
    return true;
}

bool read_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                         std::vector<uint8_t>* payload, std::string* err) {
    if (!payload) return fail(err, "mod state: null payload output");
    std::string k;
    if (!check_slot(dir, key, &k, err)) return false;
    switch (read_sidecar_file(slot_file(dir, k, ".mods"), identity, payload)) {
    case kLoaded: return true;
    // An intact file of another identity is an answer in itself; the backup is not tried.
    case kOtherIdentity: return fail(err, "mod state: sidecar identity mismatch");
    default: break;
    }
    // Reached when .mods is missing or damaged, for example after a write that stopped between its
    // two renames.
    switch (read_sidecar_file(slot_file(dir, k, ".bak"), identity, payload)) {
    case kLoaded: return true;
    case kOtherIdentity: return fail(err, "mod state: backup identity mismatch");
    default: return fail(err, "mod state: no valid sidecar slot");
    }
}

} // namespace tolvane::debug
