// The mod-state registry (registration rules, the catalog and its refusals) and the mods'
// sidecar slot files (keys, generations, damage and identities).
#include "runtime/session/mod_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "scratch_folder.h"

namespace fs = std::filesystem;
using tolvane::debug::ModStateProvider;
using tolvane::debug::ModStateRegistry;
using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

namespace {

// A provider whose payload is `bytes`; validate reads `validate_reads` bytes of it (all when
// negative) and load copies what it reads into `loaded`.
struct Blob {
    // The default empty payload serves blobs that only receive: the reading side of a test leaves
    // `bytes` empty and looks at `loaded`.
    explicit Blob(std::vector<uint8_t> b = {}) : bytes(std::move(b)) {}
    std::vector<uint8_t> bytes;
    // Written only by the load callback, so it stays empty until a restore, and a test can compare
    // it with the writer's `bytes`.
    std::vector<uint8_t> loaded;
    long validate_reads = -1;
    std::string reason;  // validate refuses with it when not empty
    bool save_fails = false;
};

// The callbacks capture nothing and reach the blob through `user`, a plain pointer, so the blob
// must outlive every registry call that may run them. The id is passed on as a pointer too.
ModStateProvider provider(const char* id, uint32_t version, Blob* blob) {
    ModStateProvider p;
    p.id = id;
    p.version = version;
    p.user = blob;
    p.save = [](void* u, std::vector<uint8_t>& out, std::string* err) {
        auto* b = static_cast<Blob*>(u);
        if (b->save_fails) {
            if (err) *err = "blob: cannot save";
            return false;
        }
        // Assigning replaces whatever `out` held, so the payload is exactly the blob's bytes.
        out = b->bytes;
        return true;
    };
    p.validate = [](void* u, SnapshotReader& r, std::string* err) {
        auto* b = static_cast<Blob*>(u);
        if (!b->reason.empty()) {
            *err = b->reason;
            return false;
        }
        // The callback returns true however much it read. With a payload of 4 bytes,
        // `validate_reads` of 2 leaves 2 unread and 9 asks for 5 too many; refusing those is left
        // to the registry.
        std::vector<uint8_t> sink(b->validate_reads < 0 ? r.remaining() : std::size_t(b->validate_reads));
        r.raw(sink.data(), sink.size());
        return true;
    };
    p.load = [](void* u, SnapshotReader& r) {
        auto* b = static_cast<Blob*>(u);
        // The size is taken before the read, while `remaining` still counts the whole payload.
        // Load takes all the reader offers, so a reader reaching into the next provider's bytes
        // would show up in `loaded`.
        b->loaded.assign(r.remaining(), 0);
        r.raw(b->loaded.data(), b->loaded.size());
    };
    return p;
}

// Serializing closes registration, so every provider has to be registered before this is called. A
// failed save is recorded by the expectation, and the test goes on with whatever bytes were
// written.
std::vector<uint8_t> catalog_of(const ModStateRegistry& r) {
    SnapshotWriter w;
    std::string err;
    EXPECT_TRUE(r.serialize(w, &err)) << err;
    return w.bytes;
}

// Each call builds its own reader, so a check starts at the first byte and uses up nothing that a
// later restore needs.
bool preflight(const ModStateRegistry& r, const std::vector<uint8_t>& bytes, std::string* err) {
    SnapshotReader reader(bytes.data(), bytes.size());
    return r.preflight(reader, err);
}

} // namespace

TEST(ModStateRegistry, RegistrationRules) {
    Blob blob;
    // The cases store only `c_str()` pointers, so these two strings must be named and outlive the
    // table. They sit on either side of the length limit: 64 is accepted, 65 refused.
    const std::string id64(64, 'a'), id65(65, 'a');
    struct Case {
        const char* name;
        const char* id;
        bool ok;
    } cases[] = {
        {"64 characters", id64.c_str(), true},
        {"digit first with . _ -", "9mod.name_x-1", true},
        {"65 characters", id65.c_str(), false},
        {"upper case", "Mod", false},
        {"slash", "a/b", false},
        {"leading underscore", "_a", false},
        {"leading dot", ".a", false},
        {"leading dash", "-a", false},
        {"empty", "", false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        // A new registry for each case keeps the cases independent, and lets `empty()` show that a
        // refused provider left nothing behind.
        ModStateRegistry r;
        std::string err;
        EXPECT_EQ(r.register_provider(provider(c.id, 1, &blob), &err), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(err, "mod state: invalid provider registration") << c.name;
            EXPECT_TRUE(r.empty()) << c.name;
        }
    }
    ModStateRegistry r;
    std::string err;
    // The id is valid here, so the missing load callback is the only thing left to refuse.
    ModStateProvider no_load = provider("x", 1, &blob);
    no_load.load = nullptr;
    EXPECT_FALSE(r.register_provider(no_load, &err));
    EXPECT_EQ(err, "mod state: invalid provider registration");

    // The registry keeps its own copy of the id.
    std::string id = "a.mod";
    ASSERT_TRUE(r.register_provider(provider(id.c_str(), 1, &blob), &err));
    // The new text is as long as "a.mod" and overwrites the same buffer, so a registry that had
    // kept the pointer would now show "zzzzz".
    id = "zzzzz";
    EXPECT_EQ(r.entries()[0].id, "a.mod");
    // The version differs from the first registration, which shows that the id alone decides what
    // a duplicate is.
    EXPECT_FALSE(r.register_provider(provider("a.mod", 2, &blob), &err));
    EXPECT_EQ(err, "mod state: duplicate provider id");
    // "a.mod" already holds one place, so the 31 names m1 to m31 bring the total to 32. All of
    // them must succeed for the next refusal to be about the limit.
    for (int i = 1; i < 32; ++i) {
        const std::string name = "m" + std::to_string(i);
        ASSERT_TRUE(r.register_provider(provider(name.c_str(), 1, &blob), &err)) << i << err;
    }
    // This id is well formed and new, so being the 33rd provider is the only reason to refuse it.
    EXPECT_FALSE(r.register_provider(provider("one.more", 1, &blob), &err));
    EXPECT_EQ(err, "mod state: provider limit reached");
}

TEST(ModStateRegistry, TheFirstCatalogClosesRegistrationEvenWhenItFails) {
    Blob blob, failing;
    failing.save_fails = true;
    struct Case {
        const char* name;
        bool use_preflight;
        bool provider_fails;
    } cases[] = {{"serialize", false, false}, {"failed serialize", false, true}, {"failed preflight", true, false}};
    for (const Case& c : cases) {
        // Closing lasts for the life of a registry, so each way of closing needs one that is still
        // open.
        ModStateRegistry r;
        std::string err;
        ASSERT_TRUE(r.register_provider(provider("a", 1, c.provider_fails ? &failing : &blob), &err));
        if (c.use_preflight) {
            // Three bytes cannot hold the eight-byte header, so the check fails at once, and
            // registration is closed all the same.
            EXPECT_FALSE(preflight(r, {1, 2, 3}, &err)) << c.name;
        } else {
            SnapshotWriter w;
            EXPECT_EQ(r.serialize(w, &err), !c.provider_fails) << c.name;
            if (c.provider_fails) {
                // The provider's own text reaches the caller unchanged, without a prefix from the
                // registry.
                EXPECT_EQ(err, "blob: cannot save") << c.name;
            }
        }
        // "b" would be accepted by an open registry, so the refusal can only come from the earlier
        // catalog call.
        EXPECT_FALSE(r.register_provider(provider("b", 1, &blob), &err)) << c.name;
        EXPECT_EQ(err, "mod state: registration is closed after first snapshot") << c.name;
    }
}

TEST(ModStateRegistry, EmptyCatalogIsEightBytes) {
    ModStateRegistry r;
    const std::vector<uint8_t> bytes = catalog_of(r);
    // The first byte is the format, 1. With no providers nothing follows the header, so a single
    // extra byte already counts as trailing data.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    std::string err;
    EXPECT_TRUE(preflight(r, bytes, &err)) << err;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(preflight(r, longer, &err));
    EXPECT_EQ(err, "mod state: trailing data in MODS section");
}

// A catalog written by one session, checked by sessions with other providers.
TEST(ModStateRegistry, CatalogMatchesOnlyTheSameProvidersInTheSameOrder) {
    // The payloads differ in length and content, so handing one provider the other's bytes could
    // not go unnoticed in the restore below.
    Blob a({1, 2, 3}), b({4, 5});
    ModStateRegistry writer;
    std::string err;
    ASSERT_TRUE(writer.register_provider(provider("mod.a", 1, &a), &err));
    ASSERT_TRUE(writer.register_provider(provider("mod.b", 1, &b), &err));
    const std::vector<uint8_t> catalog = catalog_of(writer);

    struct Session {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> providers;
        const char* message;  // null: accepted
    };
    const std::vector<Session> sessions = {
        {"same", {{"mod.a", 1}, {"mod.b", 1}}, nullptr},
        {"other order", {{"mod.b", 1}, {"mod.a", 1}}, "mod state: provider catalog/schema mismatch"},
        {"only the first", {{"mod.a", 1}}, "mod state: catalog format or provider count mismatch"},
        {"newer schema", {{"mod.a", 1}, {"mod.b", 2}}, "mod state: provider catalog/schema mismatch"},
        {"none", {}, "mod state: catalog format or provider count mismatch"},
    };
    for (const Session& s : sessions) {
        ModStateRegistry r;
        Blob sink;
        // Registration order is part of the match. Swapped providers still pass the count check
        // and fail on the first id, while one provider or none already fails on the count.
        for (const auto& [id, version] : s.providers) ASSERT_TRUE(r.register_provider(provider(id, version, &sink), &err));
        // `err` is shared by all sessions, and two of them in a row could expect the same text, so
        // an old message must not pass for a new one.
        err.clear();
        EXPECT_EQ(preflight(r, catalog, &err), s.message == nullptr) << s.name;
        if (s.message) {
            EXPECT_EQ(err, s.message) << s.name;
        }
    }

    // Restore hands each provider exactly its own bytes.
    ModStateRegistry r;
    // These start with no bytes of their own, so what ends up in `loaded` can only have come from
    // the catalog.
    Blob ra, rb;
    ASSERT_TRUE(r.register_provider(provider("mod.a", 1, &ra), &err));
    ASSERT_TRUE(r.register_provider(provider("mod.b", 1, &rb), &err));
    ASSERT_TRUE(preflight(r, catalog, &err));
    // Preflight read the catalog through a reader of its own, so restore gets a fresh one that
    // starts at the header again.
    SnapshotReader reader(catalog.data(), catalog.size());
    ASSERT_TRUE(r.restore(reader, &err)) << err;
    EXPECT_EQ(ra.loaded, a.bytes);
    EXPECT_EQ(rb.loaded, b.bytes);
}

TEST(ModStateRegistry, PayloadLimitsAndValidateRefusals) {
    std::string err;
    // 0x400000 is 4 MiB, the largest payload accepted; the second size is one byte more.
    for (std::size_t size : {std::size_t(0x400000), std::size_t(0x400001)}) {
        Blob big(std::vector<uint8_t>(size, 0xAB));
        ModStateRegistry r;
        ASSERT_TRUE(r.register_provider(provider("big", 1, &big), &err));
        SnapshotWriter w;
        const bool saved = r.serialize(w, &err);
        EXPECT_EQ(saved, size == 0x400000) << size;
        if (!saved) {
            EXPECT_EQ(err, "mod state: provider payload too large");
            // A refused serialize leaves no complete catalog to check.
            continue;
        }
        EXPECT_TRUE(preflight(r, w.bytes, &err)) << err;
    }

    struct Case {
        const char* name;
        long validate_reads;
        std::string reason;
        const char* message;
    } cases[] = {
        {"reads only part", 2, "", "mod state: provider payload rejected"},
        {"reads past the end", 9, "", "mod state: provider payload rejected"},
        {"refuses with its reason", -1, "blob: version 3 field missing", "blob: version 3 field missing"},
    };
    for (const Case& c : cases) {
        Blob blob({1, 2, 3, 4});
        ModStateRegistry r;
        ASSERT_TRUE(r.register_provider(provider("blob", 1, &blob), &err));
        // The catalog is written before the blob gets its validate settings, so it is the same
        // sound catalog in every case and only the check differs.
        const std::vector<uint8_t> catalog = catalog_of(r);
        blob.validate_reads = c.validate_reads;
        blob.reason = c.reason;
        EXPECT_FALSE(preflight(r, catalog, &err)) << c.name;
        EXPECT_EQ(err, c.message) << c.name;
    }
}

// Damaged catalogs, each with the message of the first field that is wrong.
TEST(ModStateRegistry, DamagedCatalogs) {
    Blob blob({7, 7, 7});
    ModStateRegistry r;
    std::string err;
    ASSERT_TRUE(r.register_provider(provider("mod.a", 1, &blob), &err));
    // The sum gives the offsets the edits use: header 0 to 7, id length 8 and 9, id 10 to 14,
    // version 15 to 18, payload length 19 to 22, payload 23 to 25.
    const std::vector<uint8_t> good = catalog_of(r);  // 8 + 2 + 5 + 4 + 4 + 3 bytes
    ASSERT_EQ(good.size(), 26u);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* message;
    };
    // The messages fix the order of the checks. Changing the id to "zod.a" and the length from 3
    // to 4 reports the length, so the length is checked before the id is compared with the
    // registered one. Setting byte 21 to 0x50 makes the length 0x500003, above the 0x400000 limit.
    const std::vector<Case> cases = {
        {"format 2", [](auto& b) { b[0] = 2; }, "mod state: catalog format or provider count mismatch"},
        {"cut in the header", [](auto& b) { b.resize(6); }, "mod state: catalog format or provider count mismatch"},
        {"id length 65", [](auto& b) { b[8] = 65; }, "mod state: invalid provider id in snapshot"},
        {"id past the end", [](auto& b) { b.resize(12); }, "mod state: invalid provider id in snapshot"},
        {"id with a capital", [](auto& b) { b[10] = 'M'; }, "mod state: invalid provider id in snapshot"},
        {"length past the end, other id too", [](auto& b) { b[10] = 'z'; b[19] = 4; },
         "mod state: invalid provider payload length"},
        {"length over the limit", [](auto& b) { b[21] = 0x50; }, "mod state: invalid provider payload length"},
        {"other id", [](auto& b) { b[14] = 'b'; }, "mod state: provider catalog/schema mismatch"},
        {"trailing byte", [](auto& b) { b.push_back(0); }, "mod state: trailing data in MODS section"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.edit(b);
        EXPECT_FALSE(preflight(r, b, &err)) << c.name;
        EXPECT_EQ(err, c.message) << c.name;
    }
}

// ---- sidecar slot files ---------------------------------------------------------------------

struct ModSlots : ScratchFolderTest {
    // The key goes through as the test spelled it, so turning it into a file name is left to the
    // slot functions.
    bool write(const std::string& key, const std::string& identity, std::vector<uint8_t> payload,
               std::string* err = nullptr) {
        return tolvane::debug::write_mod_state_slot(dir, key, identity, payload, err);
    }
    bool read(const std::string& key, const std::string& identity, std::vector<uint8_t>* out, std::string* err) {
        return tolvane::debug::read_mod_state_slot(dir, key, identity, out, err);
    }
    std::vector<uint8_t> file(const char* name) {
        const std::string b = get(p(name));
        return {b.begin(), b.end()};
    }
    // This overload hides the base class's `put`, so the call must name the base to reach it.
    void put(const char* name, const std::vector<uint8_t>& b) { ScratchFolderTest::put(p(name), std::string(b.begin(), b.end())); }
};

// Unlike provider ids, slot keys take upper case and fold it to lower, but refuse dots. "_a" and
// "-a" consist of permitted characters and fail only on the rule for the first one.
TEST_F(ModSlots, KeyRules) {
    struct Case {
        std::string key;
        const char* canonical;  // null: refused with message
        const char* message;
    } cases[] = {
        {"Slot_1", "slot_1", nullptr},
        {std::string(48, 'k'), "", nullptr},
        {std::string(49, 'k'), nullptr, "mod state: invalid slot key"},
        {"", nullptr, "mod state: invalid slot key"},
        {"a.b", nullptr, "mod state: slot key contains unsafe characters"},
        {"a/b", nullptr, "mod state: slot key contains unsafe characters"},
        {"a\\b", nullptr, "mod state: slot key contains unsafe characters"},
        {"a b", nullptr, "mod state: slot key contains unsafe characters"},
        {"_a", nullptr, "mod state: slot key must start alphanumeric"},
        {"-a", nullptr, "mod state: slot key must start alphanumeric"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        const bool ok = tolvane::debug::canonical_mod_slot_key(c.key, &out, &err);
        EXPECT_EQ(ok, c.canonical != nullptr) << c.key;
        // An empty `canonical` means the key must be accepted but its result is not compared, as
        // with the 48-character key.
        if (c.canonical && *c.canonical) {
            EXPECT_EQ(out, c.canonical);
        }
        if (c.message) {
            EXPECT_EQ(err, c.message) << c.key;
        }
    }
    std::string err;
    // The key is valid, so the missing output alone causes the refusal, reported with the same
    // message as a bad key.
    EXPECT_FALSE(tolvane::debug::canonical_mod_slot_key("ok", nullptr, &err));
    EXPECT_EQ(err, "mod state: invalid slot key");
}

TEST_F(ModSlots, GenerationsAndFallbackToTheBackup) {
    std::string err;
    ASSERT_TRUE(write("Progress", "game-1", {1, 2, 3}, &err)) << err;
    // Both spellings fold to "progress", so this write makes {4, 5} current and leaves {1, 2, 3}
    // as the backup. No temporary file may remain afterwards.
    ASSERT_TRUE(write("PROGRESS", "game-1", {4, 5}, &err)) << err;  // the same slot
    EXPECT_TRUE(fs::exists(dir / "progress.mods"));
    EXPECT_TRUE(fs::exists(dir / "progress.bak"));
    EXPECT_FALSE(fs::exists(dir / "progress.tmp"));
    std::vector<uint8_t> out;
    ASSERT_TRUE(read("progress", "game-1", &out, &err)) << err;
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 5}));

    // Any damaged byte of the current file, header included, falls back to the older one.
    const std::vector<uint8_t> current = file("progress.mods");
    for (std::size_t i = 0; i < current.size(); ++i) {
        std::vector<uint8_t> bad = current;
        // Flipping one bit changes the byte whatever its value was, so no pass of the loop tests
        // an undamaged file.
        bad[i] ^= 0x20;
        put("progress.mods", bad);
        // Every pass expects the same bytes, so a result left from the previous one would hide a
        // read that wrote nothing.
        out.clear();
        ASSERT_TRUE(read("progress", "game-1", &out, &err)) << "byte " << i << ": " << err;
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "byte " << i;
    }
    std::vector<uint8_t> longer = current;
    // Here all the original bytes are intact, so only the extra length can give the damage away.
    longer.push_back(0);
    put("progress.mods", longer);
    ASSERT_TRUE(read("progress", "game-1", &out, &err));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    fs::remove(dir / "progress.mods");
    ASSERT_TRUE(read("progress", "game-1", &out, &err));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    fs::remove(dir / "progress.bak");
    // A marker value no slot ever held, to show that the failed read did not touch the output.
    out = {9};
    EXPECT_FALSE(read("progress", "game-1", &out, &err));
    EXPECT_EQ(err, "mod state: no valid sidecar slot");
    EXPECT_EQ(out, (std::vector<uint8_t>{9})) << "a failed read leaves the output alone";
}

TEST_F(ModSlots, IdentitiesAndLimits) {
    std::string err;
    ASSERT_TRUE(write("s", "X", {1}));
    ASSERT_TRUE(write("s", "Y", {2}));  // current: Y, backup: X
    std::vector<uint8_t> out;
    // The backup does hold X, but the current file is intact and belongs to Y. An intact file of
    // another identity ends the read, where a damaged or absent one leads on to the backup.
    EXPECT_FALSE(read("s", "X", &out, &err));
    EXPECT_EQ(err, "mod state: sidecar identity mismatch") << "the backup is not tried";
    fs::remove(dir / "s.mods");
    // With the current file gone the read reaches the backup, which belongs to X, and the message
    // names the backup as the one that did not match.
    EXPECT_FALSE(read("s", "Y", &out, &err));
    EXPECT_EQ(err, "mod state: backup identity mismatch");

    ASSERT_TRUE(write("bare", "", {}, &err)) << err;
    // Identity and payload are both empty, so 24 bytes is the fixed part of a slot file.
    EXPECT_EQ(fs::file_size(dir / "bare.mods"), 24u);
    // Starting with a byte in it shows that a successful read of an empty payload clears the
    // output.
    out = {5};
    ASSERT_TRUE(read("bare", "", &out, &err)) << err;
    EXPECT_TRUE(out.empty());

    struct Case {
        const char* name;
        std::string identity;
        std::size_t payload;
        // Left empty, it stands for the scratch folder, so only the drive cases name a folder of
        // their own.
        fs::path dir;
        const char* message;
    } cases[] = {
        {"identity of 257", std::string(257, 'i'), 0, {}, "mod state: sidecar identity or payload too large"},
        {"payload over 16 MiB", "", 0x1000001, {}, "mod state: sidecar identity or payload too large"},
        {"bare drive", "", 0, "C:", "mod state: drive-relative sidecar directory rejected"},
        {"drive and name", "", 0, "C:mods", "mod state: drive-relative sidecar directory rejected"},
    };
    for (const Case& c : cases) {
        const fs::path where = c.dir.empty() ? dir : c.dir;
        // The key is valid throughout, so each refusal comes from the size or the folder.
        // 0x1000001 is 16 MiB and one byte. "C:" is an ordinary relative name on POSIX systems,
        // yet it is refused there as well.
        EXPECT_FALSE(tolvane::debug::write_mod_state_slot(where, "k", c.identity, std::vector<uint8_t>(c.payload), &err))
            << c.name;
        EXPECT_EQ(err, c.message) << c.name;
    }
    EXPECT_FALSE(tolvane::debug::read_mod_state_slot("C:", "k", "", &out, &err));
    EXPECT_EQ(err, "mod state: drive-relative sidecar directory rejected");
    // The folder is bad here too, so the message shows that a null output is reported first.
    EXPECT_FALSE(tolvane::debug::read_mod_state_slot("C:", "k", "", nullptr, &err));
    EXPECT_EQ(err, "mod state: null payload output");
    // A bad key is reported before a bad folder.
    EXPECT_FALSE(tolvane::debug::write_mod_state_slot("C:", "_k", "", {}, &err));
    EXPECT_EQ(err, "mod state: slot key must start alphanumeric");
}
