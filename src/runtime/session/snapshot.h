#pragma once
// The save-state container "GBAS" version 6: the guest CPU with its call-return stack and SWI
// ledger, every device's payload, three session counters, the runtime clock and the mods'
// state, in one byte image. A load checks the whole image before it changes anything, so a
// refused state leaves the machine exactly as it was.
//
// Layout: "GBAS", u32 version 6, 40 bytes of ROM identity (SHA-1 hex, zero padded), u32 section
// count (8, or 9 with "MODS"), u64 checksum (replay_hash of every byte after this 60-byte
// header), then the sections back to back: four-byte tag, u32 length, payload. Sections: CPU0
// BUS0 IO_0 AUD0 SAV0 PPU0 META TIME [MODS]; the reader finds them by tag and ignores tags it
// does not know. Version 5 is the same without the checksum (a 52-byte header); it still loads,
// with a notice, after the same checks.
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
class GbaPpu;
} // namespace gba

namespace tolvane::debug {

class ModStateRegistry;

// Filled by the caller for each call; the container keeps nothing of it.
struct SnapshotContext {
    gba::GbaBus* bus = nullptr;  // required; reaches the I/O unit, sound unit and save memory
    gba::GbaPpu* ppu = nullptr;  // required
    // The ROM's SHA-1 as 40 hex characters, compared byte for byte; null or empty: no identity
    // is stored and none is checked.
    const char* rom_sha1 = nullptr;
    // Session counters carried in "META"; null pointers save 0 and restore nothing.
    uint64_t* steps = nullptr;
    uint64_t* cycles = nullptr;
    uint64_t* frame = nullptr;
    ModStateRegistry* mod_registry = nullptr;  // null: no mod state
    // Set by a load that succeeded: what the player must be told about the state loaded (an
    // older container, which carries no checksum), empty when nothing.
    std::string* notice = nullptr;
};

// What a load of a version 5 container says: it passed every check the reader can make, but
// nothing proves its memory images undamaged.
inline constexpr char kOlderStateNotice[] =
    "the state is of the older version 5, which carries no checksum, so damage to it cannot be ruled out";

inline constexpr uint32_t kSnapshotVersion = 6;
// The largest state file: about a hundred times a container without mod state. A larger file
// is not read, and save_state does not write one (only mods' payloads can make it that big).
inline constexpr uint64_t kMaxStateFileBytes = 64ull << 20;

// The clock a container may carry: pending device cycles and the event budget within one
// frame. A replay's timing record is held to the same bounds.
bool timing_within_bounds(uint64_t pending_cycles, int64_t event_budget);

// Each returns false with a one-line reason ("snapshot: ...", or the mod-state registry's) in
// *err; on success *err is untouched.

// Builds a container into *out (its old contents replaced); *out is unchanged on failure.
bool save_state_bytes(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* err);
// Checks a container in memory and, only when every check passed, applies it.
bool load_state_bytes(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, std::string* err);
// save_state_bytes into path + ".tmp" (flushed to disk), then a safe replacement of path;
// refused for a container over kMaxStateFileBytes.
bool save_state(const char* path, const SnapshotContext& ctx, std::string* err);
// Reads an ordinary file of at most kMaxStateFileBytes whole and hands it to load_state_bytes.
bool load_state(const char* path, const SnapshotContext& ctx, std::string* err);

} // namespace tolvane::debug
