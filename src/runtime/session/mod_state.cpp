// The mod-state registry and its catalog, the "MODS" section of a save state.
#include "runtime/session/mod_state.h"

#include <cstring>

#include "runtime/guest/arm_runtime.h"

namespace tolvane::debug {
namespace {

// Returns false so that a caller can report and leave in one statement; err may be null.
bool fail(std::string* err, const char* text) {
    if (err) *err = text;
    return false;
}

// Applied both to ids being registered and to ids read from a snapshot, so the two follow one
// rule: "a.b-1" passes, while ".a", "A" and an empty id do not.
bool valid_provider_id(const char* id, std::size_t length) {
    if (length == 0 || length > ModStateRegistry::kMaxIdLength) return false;
    auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lower_or_digit(id[0])) return false;
    for (std::size_t i = 1; i < length; ++i)
        if (!lower_or_digit(id[i]) && id[i] != '.' && id[i] != '_' && id[i] != '-') return false;
    return true;
}

} // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* err) {
    if (closed_) return fail(err, "mod state: registration is closed after first snapshot");
    if (entries_.size() >= kMaxProviders) return fail(err, "mod state: provider limit reached");
    // Looks at no more than 65 characters: a longer id gives length 65, which valid_provider_id
    // refuses, without its end being searched for.
    const std::size_t length = provider.id ? strnlen(provider.id, kMaxIdLength + 1) : 0;
    if (!provider.id || !valid_provider_id(provider.id, length) || !provider.save || !provider.validate ||
        !provider.load)
        return fail(err, "mod state: invalid provider registration");
    const std::string id(provider.id, length);
    for (const Entry& e : entries_)
        if (e.id == id) return fail(err, "mod state: duplicate provider id");
    entries_.push_back(Entry{provider, id});
    entries_.back().provider.id = entries_.back().id.c_str();
    return true;
}

// Writes the catalog version and provider count, then for each provider the id length, id, schema
// version, payload length and payload. parse_catalog reads the same order, so both must change
// together. A failure part-way leaves the writer holding an incomplete catalog, which the caller
// must discard.
bool ModStateRegistry::serialize(SnapshotWriter& writer, std::string* err) const {
    closed_ = true;
    writer.u32(kCatalogVersion);
    writer.u32(uint32_t(entries_.size()));
    std::vector<uint8_t> payload;
    for (const Entry& e : entries_) {
        // One buffer serves all providers; clearing it lets each save callback append to an empty
        // vector.
        payload.clear();
        if (!e.provider.save(e.provider.user, payload, err)) return false;
        // The same limit parse_catalog applies, so a payload that could not be read back is never
        // written.
        if (payload.size() > kMaxPayload) return fail(err, "mod state: provider payload too large");
        writer.u16(uint16_t(e.id.size()));
        writer.raw(e.id.data(), e.id.size());
        writer.u32(e.provider.version);
        writer.u32(uint32_t(payload.size()));
        writer.raw(payload.data(), payload.size());
    }
    return true;
}

bool ModStateRegistry::preflight(SnapshotReader& reader, std::string* err) const {
    closed_ = true;
    return parse_catalog(*this, reader, true, false, err);
}

// Runs the load callbacks without calling validate, which is why preflight has to accept the same
// bytes first.
bool ModStateRegistry::restore(SnapshotReader& reader, std::string* err) const {
    return parse_catalog(*this, reader, false, true, err);
}

// Walks the registered providers and the stored ones side by side, so ids, versions and order must
// all agree. A state saved with providers "a", "b" is refused when they are now registered as "b",
// "a". On true, the reader has been consumed to its end.
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool validate, bool apply,
                   std::string* err) {
    const auto& entries = registry.entries();
    const uint32_t version = reader.u32();
    const uint32_t count = reader.u32();
    if (!reader.ok || version != ModStateRegistry::kCatalogVersion || count != entries.size())
        return fail(err, "mod state: catalog format or provider count mismatch");
    std::vector<uint8_t> payload;
    for (const ModStateRegistry::Entry& e : entries) {
        const uint16_t id_length = reader.u16();
        // The id length is checked against both the limit and the bytes left before a string of
        // that size is made and filled.
        if (!reader.ok || id_length > ModStateRegistry::kMaxIdLength || reader.remaining() < id_length)
            return fail(err, "mod state: invalid provider id in snapshot");
        std::string id(id_length, '\0');
        reader.raw(id.data(), id_length);
        if (!valid_provider_id(id.data(), id.size())) return fail(err, "mod state: invalid provider id in snapshot");
        const uint32_t provider_version = reader.u32();
        const uint32_t length = reader.u32();
        // Must come before the copy below, which takes length bytes straight from reader.cur with
        // no check of its own. The limit also bounds the copy at 4 MiB.
        if (!reader.ok || length > ModStateRegistry::kMaxPayload || reader.remaining() < length) {
            reader.ok = false;
            return fail(err, "mod state: invalid provider payload length");
        }
        if (id != e.id || provider_version != e.provider.version)
            return fail(err, "mod state: provider catalog/schema mismatch");
        // A copy of its own: a provider's reader can never run into the next provider's bytes.
        payload.assign(reader.cur, reader.cur + length);
        reader.cur += length;
        SnapshotReader own(payload.data(), payload.size());
        if (validate) {
            std::string why;
            const bool accepted = e.provider.validate(e.provider.user, own, &why);
            // Accepting is not enough: a provider that returns true after reading 10 of its 12
            // bytes is still refused, because its reader is not at the end.
            if (!accepted || !own.ok || !own.at_end()) {
                if (err) *err = why.empty() ? std::string("mod state: provider payload rejected") : why;
                return false;
            }
        }
        if (apply) {
            // load returns nothing, so the state of its reader is the only sign of a mismatch.
            e.provider.load(e.provider.user, own);
            // Part of the machine is already replaced: a provider that now reads what its own
            // validate did not vouch for leaves nothing consistent to continue with.
            if (!own.ok || !own.at_end())
                fatal_abort("mod state: provider %s read its payload differently on load", e.id.c_str());
        }
    }
    // The catalog must fill its section exactly; bytes after the last provider mean that the two
    // sides disagree on the layout.
    if (!reader.ok || reader.remaining() > 0) return fail(err, "mod state: trailing data in MODS section");
    return true;
}

} // namespace tolvane::debug
