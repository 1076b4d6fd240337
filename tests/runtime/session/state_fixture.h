#pragma once
// A running demo console for the save-state tests, and a small editor that takes a container
// apart into its sections and puts it back together with changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/snapshot.h"
#include "support/runtime_machine.h"

namespace state_test {

using tolvane::debug::SnapshotContext;

// The demo's SHA-1 does not matter here; any 40 hex characters stand for "this cartridge".
inline constexpr const char* kRomSha1 = "0123456789abcdef0123456789abcdef01234567";

struct DemoMachine {
    runtime_test::Machine m{"demo"};
    uint64_t steps = 0, cycles = 0, frame = 0;

    DemoMachine() {
        gba::bios_hle_set_mode(gba::kBiosHleHle);
        runtime_init(m.bus);
        gba::bios_hle_boot_skip(0x08000000);
        m.bus->save.configure_sram(32768);
        // A clock that does not follow the wall clock, so two saves of one state are equal.
        m.bus->rtc.set_emulated_clock(1700000000, 0);
    }
    SnapshotContext context(const char* sha1 = kRomSha1) {
        SnapshotContext c;
        c.bus = m.bus;
        c.ppu = m.ppu;
        c.rom_sha1 = sha1;
        c.steps = &steps;
        c.cycles = &cycles;
        c.frame = &frame;
        return c;
    }
    void run_frames(uint64_t n) {
        const uint64_t target = m.ppu->frame_count + n;
        ASSERT_TRUE(m.run_until([&] { return m.ppu->frame_count >= target; }, 50'000'000));
    }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> out;
        std::string err;
        EXPECT_TRUE(tolvane::debug::save_state_bytes(&out, context(), &err)) << err;
        return out;
    }
    bool load(const std::vector<uint8_t>& bytes, std::string* err) {
        return tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), context(), err);
    }
};

inline constexpr auto& le32 = tolvane::load_le32;

inline void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) { tolvane::store_le32(b.data() + at, v); }

inline void put64(std::vector<uint8_t>& b, std::size_t at, uint64_t v) { tolvane::store_le64(b.data() + at, v); }

inline uint32_t tag(const char* t) { return le32(reinterpret_cast<const uint8_t*>(t)); }

inline uint32_t version_of(const std::vector<uint8_t>& head) { return le32(&head[4]); }
// Version 5 ends its header with the section count; version 6 adds the u64 checksum.
inline std::size_t header_size(uint32_t version) { return version == 5 ? 52 : 60; }

// A container taken apart: header fields and the sections in file order. Put back together it
// carries the checksum of its sections again (version 6), unless one is set on purpose.
struct Container {
    std::vector<uint8_t> head;  // the 48 bytes before the count
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sections;
    int64_t count = -1;         // -1: the number of sections
    bool checksum = true;       // version 6: write the sections' checksum (else keep `sum`)
    uint64_t sum = 0;

    explicit Container(const std::vector<uint8_t>& bytes) : head(bytes.begin(), bytes.begin() + 48) {
        std::size_t at = header_size(version_of(head));
        const uint32_t n = le32(&bytes[48]);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t t = le32(&bytes[at]), len = le32(&bytes[at + 4]);
            sections.emplace_back(t, std::vector<uint8_t>(bytes.begin() + long(at + 8), bytes.begin() + long(at + 8 + len)));
            at += 8 + len;
        }
    }
    std::vector<uint8_t>& payload(const char* t) {
        for (auto& s : sections)
            if (s.first == tag(t)) return s.second;
        ADD_FAILURE() << "no section " << t;
        static std::vector<uint8_t> none;
        return none;
    }
    void remove(const char* t) {
        for (auto it = sections.begin(); it != sections.end(); ++it)
            if (it->first == tag(t)) {
                sections.erase(it);
                return;
            }
    }
    // The same container in the version 5 layout, which has no checksum.
    void make_version5() { put32(head, 4, 5); }
    std::vector<uint8_t> bytes() const {
        const std::size_t header = header_size(version_of(head));
        std::vector<uint8_t> b = head;
        b.resize(header);
        put32(b, 48, count >= 0 ? uint32_t(count) : uint32_t(sections.size()));
        for (const auto& s : sections) {
            const std::size_t at = b.size();
            b.resize(at + 8);
            put32(b, at, s.first);
            put32(b, at + 4, uint32_t(s.second.size()));
            b.insert(b.end(), s.second.begin(), s.second.end());
        }
        if (header == 60) put64(b, 52, checksum ? tolvane::debug::replay_hash(b.data() + 60, b.size() - 60) : sum);
        return b;
    }
};

} // namespace state_test
