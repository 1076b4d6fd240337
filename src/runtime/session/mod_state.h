#pragma once
// State that mods keep beside the game: the registry of providers whose payloads travel in the
// "MODS" section of every save state (one per session, kept with its save states), and the sidecar slot files ("RIZARAD1") a mod may keep
// of its own. The program itself registers no provider and writes no slot file; these are the
// entry points for mods.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gba/snapshot_codec.h"

namespace tolvane::debug {

struct ModStateProvider {
    const char* id = nullptr;  // 1..64 of a-z 0-9 . _ -, starting with a letter or digit
    uint32_t version = 0;      // schema of the payload; a state loads only into the same version
    void* user = nullptr;
    bool (*save)(void* user, std::vector<uint8_t>& out, std::string* err) = nullptr;
    // Checks a saved payload without changing anything.
    bool (*validate)(void* user, SnapshotReader& payload, std::string* err) = nullptr;
    // Replaces the provider's state from a payload validate accepted.
    void (*load)(void* user, SnapshotReader& payload) = nullptr;
};

class ModStateRegistry {
public:
    static constexpr std::size_t kMaxProviders = 32;
    static constexpr std::size_t kMaxIdLength = 64;
    static constexpr uint32_t kMaxPayload = 0x400000;
    static constexpr uint32_t kCatalogVersion = 1;

    struct Entry {
        ModStateProvider provider;
        std::string id;  // the registry's own copy; the caller's text need not outlive the call
    };

    // Refused once the registry is closed, when full, for a bad id or a null callback, and for
    // an id already registered; a refusal changes nothing.
    bool register_provider(const ModStateProvider& provider, std::string* err);
    // Closes the registry, then appends the catalog of every provider's payload.
    bool serialize(SnapshotWriter& writer, std::string* err) const;
    // Closes the registry, then checks a catalog against the providers without loading it.
    bool preflight(SnapshotReader& reader, std::string* err) const;
    // Loads a catalog that preflight accepted.
    bool restore(SnapshotReader& reader, std::string* err) const;

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    bool closed() const { return closed_; }

private:
    std::vector<Entry> entries_;
    // Closed by the first catalog written or checked: the set of providers a state is saved
    // with must not change under the states already written.
    mutable bool closed_ = false;
};

// The shared reader of a catalog: exactly one of validate (preflight) and apply (restore).
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool validate, bool apply,
                   std::string* err);

// ---- sidecar slot files -------------------------------------------------------------------
// A slot key is 1..48 bytes of letters, digits, '-' and '_' starting with a letter or digit;
// upper case becomes lower case, so a key never names another folder.
bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* err);
// Writes key.mods in dir through key.tmp (flushed to disk); the previous generation stays as
// key.bak.
bool write_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<uint8_t>& payload, std::string* err);
// The payload of the newest valid generation for this identity: key.mods, or key.bak when the
// current file is missing or damaged.
bool read_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                         std::vector<uint8_t>* payload, std::string* err);

} // namespace tolvane::debug
