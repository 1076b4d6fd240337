// Patch engines against patches built here, a bounded fuzz run over mutated patches, and the
// patched-ROM cache the model launches from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/model/crc32.h"
#include "launcher/model/dormant/ips_patch.h"
#include "launcher/model/launcher_model.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void put_be(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_varint(Bytes& b, uint64_t v) {
    for (;;) {
        uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        --v;
    }
}

struct IpsRecord {
    uint64_t offset;
    Bytes data;       // literal bytes, or empty for a run
    uint16_t run = 0; // run length
    uint8_t fill = 0;
};

Bytes make_ips(const std::vector<IpsRecord>& recs, bool wide, bool end = true) {
    Bytes p;
    const char* magic = wide ? "IPS32" : "PATCH";
    p.insert(p.end(), magic, magic + 5);
    for (const IpsRecord& r : recs) {
        put_be(p, r.offset, wide ? 4 : 3);
        if (!r.data.empty()) {
            put_be(p, r.data.size(), 2);
            p.insert(p.end(), r.data.begin(), r.data.end());
        } else {
            put_be(p, 0, 2);
            put_be(p, r.run, 2);
            p.push_back(r.fill);
        }
    }
    if (end) {
        const char* eof = wide ? "EEOF" : "EOF";
        p.insert(p.end(), eof, eof + std::strlen(eof));
    }
    return p;
}

// A BPS patch from explicit actions: 0 source read, 1 target read, 2 source copy, 3 target copy.
struct BpsAction {
    int kind;
    uint64_t length;
    Bytes literal;        // target read
    int64_t relative = 0; // copies: cursor movement
};

void fix_patch_crc(Bytes& p) {
    uint32_t crc = quarnui_crc32_compute(p.data(), p.size() - 4);
    for (int i = 0; i < 4; ++i) p[p.size() - 4 + std::size_t(i)] = uint8_t(crc >> (8 * i));
}

Bytes make_bps(const Bytes& src, const Bytes& target, const std::vector<BpsAction>& actions,
               uint64_t target_size_field = ~0ull) {
    Bytes p = {'B', 'P', 'S', '1'};
    put_varint(p, src.size());
    put_varint(p, target_size_field == ~0ull ? target.size() : target_size_field);
    put_varint(p, 3);
    p.insert(p.end(), {'m', 'e', 't'});
    for (const BpsAction& a : actions) {
        put_varint(p, ((a.length - 1) << 2) | uint64_t(a.kind));
        if (a.kind == 1) p.insert(p.end(), a.literal.begin(), a.literal.end());
        if (a.kind >= 2) {
            uint64_t mag = uint64_t(a.relative < 0 ? -a.relative : a.relative);
            put_varint(p, (mag << 1) | (a.relative < 0 ? 1 : 0));
        }
    }
    put_le32(p, quarnui_crc32_compute(src.data(), src.size()));
    put_le32(p, quarnui_crc32_compute(target.data(), target.size()));
    put_le32(p, 0);
    fix_patch_crc(p);
    return p;
}

struct Result {
    bool ok;
    Bytes out;
};

Result apply_patch(const Bytes& src, const Bytes& patch, uint64_t cap = kRomPatchMaxOutput) {
    uint8_t* out = nullptr;
    std::size_t size = 0;
    int rc = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &size, cap);
    Result r{rc == 1, {}};
    if (rc) {
        EXPECT_NE(out, nullptr);
        EXPECT_LE(size, cap);
        r.out.assign(out, out + size);
    } else {
        EXPECT_EQ(out, nullptr);
    }
    std::free(out);
    return r;
}

Bytes source_rom(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
    return b;
}

TEST(LauncherPatch, IpsAndIps32) {
    const Bytes src = source_rom(64);
    struct Case {
        const char* name;
        Bytes patch;
        bool ok;
        std::function<Bytes()> want;
    } cases[] = {
        {"empty patch copies", make_ips({}, false), true, [&] { return src; }},
        {"literal record", make_ips({{4, {1, 2, 3}}}, false), true,
         [&] { Bytes w = src; w[4] = 1; w[5] = 2; w[6] = 3; return w; }},
        {"past the end grows with zeroes", make_ips({{70, {9}}}, false), true,
         [&] { Bytes w = src; w.resize(71, 0); w[70] = 9; return w; }},
        {"run record", make_ips({{10, {}, 5, 0xAB}}, false), true,
         [&] { Bytes w = src; std::fill(w.begin() + 10, w.begin() + 15, 0xAB); return w; }},
        {"ips32 offset", make_ips({{0x41, {7}}}, true), true,
         [&] { Bytes w = src; w.resize(0x42, 0); w[0x41] = 7; return w; }},
        {"ends without a marker", make_ips({{0, {5}}}, false, false), true,
         [&] { Bytes w = src; w[0] = 5; return w; }},
        {"run of length 0", make_ips({{10, {}, 0, 0xAB}}, false), false, nullptr},
        {"wrong magic", Bytes{'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, false, nullptr},
        {"too short", Bytes{'P', 'A', 'T'}, false, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = apply_patch(src, c.patch);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.out, c.want());
        }
    }
    // A record cut short fails.
    Bytes cut = make_ips({{4, {1, 2, 3}}}, false, false);
    cut.pop_back();
    EXPECT_FALSE(apply_patch(src, cut).ok);
    // Offsets far beyond the cap are refused without allocating anything like them.
    EXPECT_FALSE(apply_patch(src, make_ips({{0xFFFFFFF0u, {1}}}, true)).ok);
    EXPECT_FALSE(apply_patch(src, make_ips({{0xFFFFFF, {1}}}, false), 1 << 20).ok);
    EXPECT_TRUE(apply_patch(src, make_ips({{0xFFFFFF, {1}}}, false)).ok);
    EXPECT_EQ(ips_detect_format(make_ips({}, true).data(), 9), ROM_PATCH_IPS32);
    EXPECT_EQ(ips_detect_format(nullptr, 9), ROM_PATCH_UNKNOWN);
}

TEST(LauncherPatch, BpsRoundTripAndChecks) {
    const Bytes src = source_rom(256);
    Bytes target(src.begin(), src.begin() + 32);              // source read 32
    target.insert(target.end(), {0xDE, 0xAD, 0xBE, 0xEF});   // target read 4
    target.insert(target.end(), src.begin() + 100, src.begin() + 116); // source copy from 100
    const std::size_t from = target.size() - 4; // overlaps what it writes: repeats 4 bytes
    for (std::size_t i = 0; i < 12; ++i) target.push_back(target[from + i]);
    const std::vector<BpsAction> actions = {
        {0, 32, {}},
        {1, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
        {2, 16, {}, 100},
        {3, 12, {}, 48},
    };
    Bytes patch = make_bps(src, target, actions);
    Result r = apply_patch(src, patch);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, target);

    // Another ROM fails on the source checksum before any output is made.
    Bytes other = src;
    other[0] ^= 1;
    EXPECT_FALSE(apply_patch(other, patch).ok);
    // A damaged patch fails its own checksum.
    Bytes damaged = patch;
    damaged[10] ^= 0x40;
    EXPECT_FALSE(apply_patch(src, damaged).ok);
    // A target copy that reaches the current output position fails.
    Bytes tgt2(src.begin(), src.begin() + 8);
    tgt2.resize(12, 0);
    EXPECT_FALSE(apply_patch(src, make_bps(src, tgt2, {{0, 8, {}}, {3, 4, {}, 8}})).ok);
    // A declared target larger than the cap is refused before allocating it.
    EXPECT_FALSE(apply_patch(src, make_bps(src, target, actions, 1ull << 40)).ok);
    // Actions that stop short of the declared target fail.
    EXPECT_FALSE(apply_patch(src, make_bps(src, target, {{0, 32, {}}}, target.size())).ok);
}

TEST(LauncherPatch, MutatedPatchesNeverCrash) {
    const Bytes src = source_rom(512);
    Bytes target = src;
    target[3] = 1;
    target.resize(600, 0x11);
    const Bytes seeds[] = {
        make_ips({{3, {1}}, {512, {}, 88, 0x11}}, false),
        make_ips({{3, {1}}, {512, {}, 88, 0x11}}, true),
        make_bps(src, target, {{0, 3, {}}, {1, 1, {1}}, {2, 508, {}, 4}, {1, 1, {0x11}}, {3, 87, {}, 512}}),
    };
    ASSERT_TRUE(apply_patch(src, seeds[2]).ok);
    std::mt19937 rng(12345);
    const uint64_t cap = 1 << 20;
    int accepted = 0;
    for (int iter = 0; iter < 6000; ++iter) {
        Bytes p = seeds[iter % 3];
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: p[rng() % p.size()] = uint8_t(rng()); break;
            case 1: p.resize(rng() % (p.size() + 1)); break;
            case 2: p.insert(p.begin() + std::ptrdiff_t(rng() % (p.size() + 1)), uint8_t(rng())); break;
            default: p[5 + rng() % (p.size() > 5 ? p.size() - 5 : 1) % p.size()] = 0xFF; break;
            }
            if (p.size() < 6) p.resize(6, 0);
        }
        // Keep most BPS mutants past their own checksum so the parser itself is exercised.
        if (iter % 3 == 2 && p.size() > 18 && rng() % 4) fix_patch_crc(p);
        accepted += apply_patch(src, p, cap).ok;
    }
    EXPECT_GT(accepted, 0);
}

class LauncherPatchModel : public LauncherTempDir {};

TEST_F(LauncherPatchModel, PreparesTheDigestNamedCache) {
    const fs::path demo = tolvane_test::cartridge("demo");
    const Bytes rom = read_bytes(demo);
    const std::string rom_sha1 = sha1_of(rom);
    const Bytes patch = make_ips({{0x200, {0x42, 0x43}}}, false);
    write_bytes(dir / "fix.ips", patch);
    Bytes patched = rom;
    patched[0x200] = 0x42;
    patched[0x201] = 0x43;
    const std::string patched_sha1 = sha1_of(patched);
    std::string expect_upper = patched_sha1;
    for (char& c : expect_upper) c = char(std::toupper((unsigned char)c));
    fs::create_directory(dir / "cache");

    const char* accepted[] = {rom_sha1.c_str()};
    QuarnLauncherCGame g = gba_game("patch_test.cfg");
    g.bios_applies = 0;
    g.host_persists_sidecars = 1;
    g.expected_sha1 = accepted;
    g.expected_sha1_count = 1;
    g.rom_patch_offered = 1;
    const std::string cache = (dir / "cache").string();
    g.patch_cache_dir = cache.c_str();
    g.patched_sha1 = expect_upper.c_str();

    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, demo.c_str());
    launcher_model_toggle_rom_patch(&m);
    EXPECT_STREQ(m.patch_message, "Select a patch file first.");
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    launcher_model_set_rom_patch(&m, (dir / "fix.ips").c_str());
    EXPECT_EQ(m.settings.rom_patch_enabled, 1);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1) << m.patch_message;
    EXPECT_STREQ(m.patch_message, "Patch prepared and checksum-verified.");
    const fs::path want = dir / "cache" / (rom_sha1 + "-" + sha1_of(patch) + ".gba");
    EXPECT_EQ(std::string(launcher_model_effective_rom_path(&m)), want.string());
    EXPECT_EQ(read_bytes(want), patched);
    EXPECT_FALSE(fs::exists(want.string() + ".tmp"));
    EXPECT_EQ(std::string(m.settings.rom_patch_sha1), patched_sha1);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", quarnui_crc32_compute(patched.data(), patched.size()));
    EXPECT_STREQ(m.settings.rom_patch_crc, crc);
    EXPECT_EQ(std::string(m.settings.rom_patch_source), demo.string());

    // A different release of the patch is refused.
    g.patched_sha1 = rom_sha1.c_str();
    launcher_model_init(&m, nullptr, &g, demo.c_str());
    launcher_model_set_rom_patch(&m, (dir / "fix.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 0);
    EXPECT_STREQ(m.patch_message, "This executable was built for a different patch release.");
    // An unverified source is refused before anything is read.
    launcher_model_set_rom(&m, tolvane_test::testdata_file("gba-tests/arm/arm.gba").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 0);
    EXPECT_STREQ(m.patch_message, "The source ROM must verify before applying a patch.");
    // A broken patch is a message, not a launch.
    launcher_model_set_rom(&m, demo.c_str());
    write_bytes(dir / "fix.ips", make_ips({{10, {}, 0, 1}}, false));
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 0);
    EXPECT_STREQ(m.patch_message, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // Enabled without a file blocks Play; clearing the patch frees it again.
    m.settings.rom_patch_path[0] = '\0';
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    launcher_model_clear_rom_patch(&m);
    EXPECT_EQ(launcher_model_can_launch(&m), 1);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 1);
}

} // namespace
