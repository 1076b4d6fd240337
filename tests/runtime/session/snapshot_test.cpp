// The save-state container on a running demo console: a round trip restores every part of the
// machine (also into a fresh console), every damaged container is refused with its own message
// and leaves the machine exactly as it was, and the file layer refuses what it must not read.
#include "runtime/session/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "runtime/session/battery_save.h"
#include "runtime/session/mod_state.h"
#include "scratch_folder.h"
#include "state_fixture.h"

namespace fs = std::filesystem;
using namespace state_test;
using tolvane::RuntimeSwiContinuation;
using tolvane::RuntimeTimingContext;

namespace {

// The fixed part of the CPU0 payload: 45 words of four bytes. Behind it come the call depth, one
// word per call, the ledger count and two words per ledger entry, so an empty stack with an empty
// ledger gives a payload of 188 bytes.
constexpr std::size_t kCpuRecord = 180;

// Guest state a running demo never reaches by itself: a deep call-return stack, a SWI ledger
// and a clock with cycles counted that the devices have not been stepped by.
void set_guest_bookkeeping(uint32_t seed) {
    // The seed keeps two plantings apart: with 0 the fifth call address is 0x08000110, with 0x40
    // it is 0x08000150, so a value left over from the wrong planting shows up in a comparison.
    std::vector<uint32_t> calls;
    for (uint32_t i = 0; i < 5; ++i) calls.push_back(0x08000100 + seed + i * 4);
    runtime_call_stack_restore(calls.data(), uint32_t(calls.size()));
    tolvane::runtime_restore_swi_context({{0x08000200 + seed, 0x080001FC + seed}, {0x03000010, 0x0300000C}, {seed, seed + 1}});
    RuntimeTimingContext t;
    t.cycles = 123456789 + seed;
    t.vblank_starts = 77 + seed;
    t.yielded_vblank_start = 76;
    t.pending_cycles = 1000 + seed;
    // The cast makes the subtraction signed. Taken from a plain int, the unsigned seed would turn
    // the result unsigned, and a seed of 0 would store 4294962975 instead of -4321.
    t.event_budget = -4321 - int64_t(seed);
    tolvane::runtime_restore_timing_values(t);
}

// The machine's state with that bookkeeping, saved; the machine itself is put back to where it
// was, so it can go on running.
std::vector<uint8_t> save_with_bookkeeping(DemoMachine& d) {
    // Taken before the planting, because set_guest_bookkeeping overwrites runtime state that can
    // only be put back by loading this container.
    const std::vector<uint8_t> natural = d.save();
    set_guest_bookkeeping(0);
    std::vector<uint8_t> a = d.save();
    std::string err;
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(d.load(natural, &err)) << err;
    return a;
}

// Everything the container carries, changed: registers and banks, call stack, ledger, clock,
// memories, I/O, save memory, picture unit and the session counters.
void change_everything(DemoMachine& d) {
    // The frames have to run first. Once the registers hold the pattern below, the guest has no
    // sensible program counter or mode to go on with.
    d.run_frames(20);
    // The register file is written as 45 plain words, the same 180 bytes that kCpuRecord counts.
    // Each word gets its own value, so a load that swapped two registers would not pass for a
    // correct one.
    uint32_t* words = reinterpret_cast<uint32_t*>(&g_cpu);
    for (uint32_t i = 0; i < 45; ++i) words[i] = 0xA5A50000u + i;
    set_guest_bookkeeping(0x40);
    std::memset(d.m.bus->ewram, 0x11, sizeof d.m.bus->ewram);
    std::memset(d.m.bus->iwram, 0x22, sizeof d.m.bus->iwram);
    std::memset(d.m.bus->palette, 0x33, sizeof d.m.bus->palette);
    std::memset(d.m.bus->vram, 0x44, sizeof d.m.bus->vram);
    std::memset(d.m.bus->oam, 0x55, sizeof d.m.bus->oam);
    d.m.bus->io.timers.counter[2] = 0xBEEF;
    d.m.bus->io.regs[0x50] = 0x3F;
    d.m.bus->save.sram_write(100, 0x77);
    d.m.ppu->frame_count += 1000;
    d.steps += 5;
    d.cycles += 6;
    d.frame += 7;
}

} // namespace

TEST(SnapshotRoundTrip, LoadRestoresEverythingAndSavesTheSameBytes) {
    // Declared outside the scope because the container has to outlive the first machine: it is
    // loaded twice, into the console that wrote it and later into a new one.
    std::vector<uint8_t> a;
    ArmCpuState cpu_at_save{};
    {
        DemoMachine d;
        d.run_frames(30);
        d.steps = 1111;
        d.cycles = 2222;
        d.frame = d.m.ppu->frame_count;
        // Copied before the bookkeeping is planted. The planting leaves g_cpu alone, so this is
        // also the register file that goes into the container.
        cpu_at_save = g_cpu;
        a = save_with_bookkeeping(d);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "GBAS");
        // The eight are CPU0, BUS0, IO_0, AUD0, SAV0, PPU0, TIME and META. The count sits at
        // offset 48, behind the magic, the version and the cartridge's identity.
        EXPECT_EQ(le32(&a[48]), 8u) << "no MODS section without providers";

        // Everything is overwritten before the load, so that a part the loader forgets keeps the
        // wrong value and cannot match by having stayed as it was.
        change_everything(d);
        std::string err;
        ASSERT_TRUE(d.load(a, &err)) << err;
        EXPECT_EQ(std::memcmp(&g_cpu, &cpu_at_save, sizeof g_cpu), 0);
        EXPECT_EQ(runtime_call_stack_depth(), 5u);
        // The fifth address of the planting with seed 0: 0x08000100 + 4 * 4. The one from
        // change_everything would read 0x08000150.
        EXPECT_EQ(runtime_call_stack_data()[4], 0x08000110u);
        std::vector<RuntimeSwiContinuation> ledger;
        tolvane::runtime_capture_swi_context(ledger);
        ASSERT_EQ(ledger.size(), 3u);
        // Seed 0 again; an entry left from the later planting would return to 0x08000240.
        EXPECT_EQ(ledger[0].return_pc, 0x08000200u);
        RuntimeTimingContext t;
        tolvane::runtime_capture_timing_context(t);
        // The budget is not kept apart from the devices: it is their next event's distance,
        // less the cycles counted but not yet stepped.
        EXPECT_EQ(t.event_budget, int64_t(d.m.console->cycles_to_next_event()) - 1000);
        // The later planting had set the clock to 123456789 + 0x40 = 123456853, so this value can
        // only have come from the container.
        EXPECT_EQ(t.cycles, 123456789u);
        EXPECT_EQ(d.steps, 1111u);
        EXPECT_EQ(d.cycles, 2222u);
        EXPECT_EQ(d.frame, d.m.ppu->frame_count);
        // change_everything wrote 0x77 here after the save, so reading 0xFF shows that the save
        // memory was replaced along with the rest.
        EXPECT_EQ(d.m.bus->save.sram_read(100), 0xFF);
        // Saving again compares all that the single checks above do not look at, such as the work
        // RAM, the palette and the sound unit, as far as the container carries it.
        EXPECT_EQ(d.save(), a) << "the reloaded machine saves other bytes";
    }
    // The first machine's scope has ended by now. g_cpu and the runtime's call stack are globals
    // that two live consoles would share, so they must not overlap here.
    DemoMachine fresh;
    std::string err;
    ASSERT_TRUE(fresh.load(a, &err)) << err;
    EXPECT_EQ(fresh.save(), a) << "a freshly built console saves other bytes";
}

// Every proper prefix and the container plus one byte: refused, and nothing of them applied.
TEST(SnapshotRefusal, EveryPrefixAndOneExtraByteLeaveTheMachineAsItWas) {
    // The machine runs on after the save, so the container and the current state differ. Without
    // that difference a prefix that was partly applied could go unseen.
    DemoMachine d;
    d.run_frames(10);
    const std::vector<uint8_t> a = d.save();
    d.run_frames(10);
    const std::vector<uint8_t> current = d.save();
    ASSERT_NE(a, current);
    std::string err;
    // Starts at length 0 and stops one byte short of the whole container. The bytes go in as
    // pointer and length, which spares a copy of the container for every prefix.
    for (std::size_t len = 0; len < a.size(); ++len) {
        ASSERT_FALSE(tolvane::debug::load_state_bytes(a.data(), len, d.context(), &err)) << "prefix of " << len;
        // A full save per prefix would cost far too much, so the machine is compared at 0, 65521,
        // 131042 and so on. Refused loads do not put anything back, so a change made in between
        // would still be there at the next comparison or at the one after the loop.
        if (len % 65521 == 0) {
            ASSERT_EQ(d.save(), current) << "prefix of " << len;
        }
    }
    std::vector<uint8_t> longer = a;
    longer.push_back(0);
    // The header still holds the checksum of the shorter container, yet the expected message is
    // about the extra byte: the framing is judged before the checksum.
    EXPECT_FALSE(d.load(longer, &err));
    EXPECT_EQ(err, "snapshot: trailing container data");
    EXPECT_EQ(d.save(), current);
}

TEST(SnapshotRefusal, EachDamageHasItsMessageAndChangesNothing) {
    DemoMachine d;
    d.run_frames(10);
    // This container has five calls and three ledger entries, so the edits below start from a CPU0
    // payload with a filled tail, while the machine itself goes on without them.
    const std::vector<uint8_t> a = save_with_bookkeeping(d);
    d.run_frames(10);
    const std::vector<uint8_t> current = d.save();

    using Edit = std::function<void(Container&)>;
    // Rebuilds everything behind the CPU record: depth, that many addresses, count, that many
    // pairs, then spare zero bytes. The words really are there for any depth and count, so a
    // refusal concerns the number itself and not a short payload. Depth 2, count 1 and one spare
    // byte give 180 + 4 + 8 + 4 + 8 + 1 = 205 bytes.
    auto cpu_tail = [](Container& c, uint32_t depth, uint32_t count, std::size_t spare) {
        std::vector<uint8_t>& p = c.payload("CPU0");
        p.resize(kCpuRecord);
        // Appends the value with its low byte first, the order in which the container stores its
        // words.
        auto add32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i))); };
        add32(depth);
        for (uint32_t i = 0; i < depth; ++i) add32(0x08000000 + i);
        add32(count);
        for (uint32_t i = 0; i < 2 * count; ++i) add32(i);
        p.insert(p.end(), spare, 0);
    };
    // The message is compared whole, so rewording one in the loader, or moving a check ahead of
    // another, shows up here as a failure.
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    // Payload edits expect the message of their own check, so the editor has to seal the container
    // anew; only the case that turns the checksum off expects a mismatch. A count of 9 over eight
    // sections sends the reader for a header at the end of the file. TIME is five 64-bit fields,
    // 40 bytes, with pending at 24 and the budget at 32. "Depth past the end" announces three
    // addresses but is cut to 188 bytes, which leaves room for one.
    const std::vector<Case> cases = {
        {"bad magic", [](Container& c) { c.head[0] = 'X'; }, "snapshot: bad magic (not a GBAS file)"},
        {"version 4", [](Container& c) { put32(c.head, 4, 4); }, "snapshot: version mismatch (file v4, runtime v6)"},
        {"version 7", [](Container& c) { put32(c.head, 4, 7); }, "snapshot: version mismatch (file v7, runtime v6)"},
        {"checksum of other sections", [](Container& c) { c.checksum = false; c.sum = 0x0123456789ABCDEFull; },
         "snapshot: checksum mismatch (the state file is damaged)"},
        {"other cartridge", [](Container& c) { c.head[8] ^= 1; },
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"count too large for the file", [](Container& c) { c.count = 0xFFFFFFFF; }, "snapshot: impossible section count"},
        {"count one more", [](Container& c) { c.count = 9; }, "snapshot: truncated section header"},
        {"no sections", [](Container& c) { c.sections.clear(); }, "snapshot: missing required section"},
        {"duplicate section", [](Container& c) { c.sections.push_back(c.sections[1]); }, "snapshot: duplicate section"},
        {"missing TIME", [](Container& c) { c.remove("TIME"); }, "snapshot: missing required section"},
        {"missing PPU0", [](Container& c) { c.remove("PPU0"); }, "snapshot: missing required section"},
        {"TIME of 48 bytes", [](Container& c) { c.payload("TIME").resize(48); }, "snapshot: invalid timing section size"},
        {"TIME of 32 bytes", [](Container& c) { c.payload("TIME").resize(32); }, "snapshot: invalid timing section size"},
        {"pending 280897", [](Container& c) { put64(c.payload("TIME"), 24, 280897); }, "snapshot: invalid pending device timing"},
        {"budget 280897", [](Container& c) { put64(c.payload("TIME"), 32, 280897); }, "snapshot: invalid pending device timing"},
        {"budget -280897", [](Container& c) { put64(c.payload("TIME"), 32, uint64_t(-280897)); },
         "snapshot: invalid pending device timing"},
        {"call depth 1025", [&](Container& c) { cpu_tail(c, 1025, 0, 0); }, "snapshot: invalid CPU continuation"},
        {"ledger of 65", [&](Container& c) { cpu_tail(c, 0, 65, 0); }, "snapshot: invalid CPU continuation"},
        {"one spare byte", [&](Container& c) { cpu_tail(c, 2, 1, 1); }, "snapshot: invalid CPU continuation"},
        {"depth past the end", [&](Container& c) { cpu_tail(c, 3, 0, 0); c.payload("CPU0").resize(kCpuRecord + 8); },
         "snapshot: invalid CPU continuation"},
        {"short CPU record", [](Container& c) { c.payload("CPU0").resize(179); }, "snapshot: invalid CPU continuation"},
        {"mode 0", [](Container& c) { put32(c.payload("CPU0"), 64, 0x000000C0); }, "snapshot: invalid CPU mode"},
        {"mode 0x1A", [](Container& c) { put32(c.payload("CPU0"), 64, 0x6000001A); }, "snapshot: invalid CPU mode"},
        {"bus wait out of range", [](Container& c) { auto& p = c.payload("BUS0"); put32(p, p.size() - 8, 0); },
         "snapshot: invalid BUS0 payload"},
        {"bus too short", [](Container& c) { c.payload("BUS0").resize(100); }, "snapshot: invalid BUS0 payload"},
        {"prescaler past its period", [](Container& c) { put32(c.payload("IO_0"), 1121, 5000); },
         "snapshot: invalid IO_0 payload"},
        {"sound unit cut short", [](Container& c) { c.payload("AUD0").resize(10); }, "snapshot: invalid AUD0 payload"},
        {"EEPROM address width 7", [](Container& c) { put32(c.payload("SAV0"), 10, 7); }, "snapshot: invalid SAV0 payload"},
        {"picture line 228", [](Container& c) { put32(c.payload("PPU0"), 0, 228); }, "snapshot: invalid PPU0 payload"},
        {"picture cut short", [](Container& c) { c.payload("PPU0").resize(1000); }, "snapshot: invalid PPU0 payload"},
    };
    for (const Case& c : cases) {
        // Every case starts from a new copy of the good container, so that edits do not pile up
        // and each message belongs to a single damage.
        Container box(a);
        c.edit(box);
        std::string err;
        EXPECT_FALSE(d.load(box.bytes(), &err)) << c.name;
        EXPECT_EQ(err, c.message) << c.name;
        // Fatal, because once one refused load has altered the machine, the comparisons of all
        // later cases would fail as well and hide which one did it.
        ASSERT_EQ(d.save(), current) << c.name << ": the refused load changed the machine";
    }

    // Damage in the framing itself, which the editor cannot express.
    struct Raw {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The last section claims one byte more than the file has (the checksum made to match).
    std::vector<uint8_t> overrun = a;
    // Walks to the header of the last section: 60 is the end of the file header, and each step
    // skips an eight-byte section header and its payload. With eight sections that makes seven
    // steps.
    std::size_t last = 60;
    for (uint32_t i = 0; i + 1 < le32(&a[48]); ++i) last += 8 + le32(&a[last + 4]);
    put32(overrun, last + 4, le32(&overrun[last + 4]) + 1);
    // The hash is stored at 52 and covers everything from 60 on, the section lengths included, so
    // changing a length calls for a new one.
    put64(overrun, 52, tolvane::debug::replay_hash(overrun.data() + 60, overrun.size() - 60));
    // A file that ends after the magic is reported as version 0, although it holds no version
    // field at all. Three bytes are too few even for the magic and get that message instead.
    const std::vector<Raw> raws = {
        {"nothing", {}, "snapshot: empty/unreadable memory state"},
        {"three bytes", {'G', 'B', 'A'}, "snapshot: bad magic (not a GBAS file)"},
        {"only the magic", {'G', 'B', 'A', 'S'}, "snapshot: version mismatch (file v0, runtime v6)"},
        {"section longer than the file", overrun, "snapshot: section overruns file"},
    };
    for (const Raw& r : raws) {
        std::string err;
        EXPECT_FALSE(d.load(r.bytes, &err)) << r.name;
        EXPECT_EQ(err, r.message) << r.name;
    }
    // One comparison after the loop is enough, because a change made by any of the four loads
    // would still be present.
    EXPECT_EQ(d.save(), current);
}

// Damage inside the sections that every structural check would let through (bytes flipped in
// a memory image, a span of garbage in a device's payload) is refused by the checksum, and the
// machine stays as it was; the same damage in a version 5 container, which has no checksum,
// still loads, as version 5 always did.
TEST(SnapshotChecksum, DamagedSectionsAreRefusedBeforeAnythingChanges) {
    DemoMachine d;
    d.run_frames(12);
    const std::vector<uint8_t> a = d.save();
    // The cases below rest on the checksum, so the program has to be writing version 6 here.
    ASSERT_EQ(le32(&a[4]), 6u);
    d.run_frames(2);
    const std::vector<uint8_t> current = d.save();
    // Past the header, the sections' headers and the CPU record: the work RAM images in BUS0.
    const std::size_t body = 60 + 8 + 188 + 8 + 4096;
    // body comes to 4360, and the farthest fixed offset used below is body + 65000. The margin
    // keeps every damaged index inside the container.
    ASSERT_GT(a.size(), body + 70000);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The damage is done to the raw bytes and not through the editor, which would seal it with a
    // matching checksum. The case at offset 55 spoils only the stored value, so sections that are
    // whole are refused too.
    const Case cases[] = {
        {"one bit", [&](std::vector<uint8_t>& b) { b[body] ^= 0x01; }},
        {"two bytes apart", [&](std::vector<uint8_t>& b) { b[body + 3] ^= 0x40; b[body + 65000] ^= 0x02; }},
        {"a span of garbage", [&](std::vector<uint8_t>& b) {
             // Bytes that follow no pattern of the image: 11, 48, 85 and so on, wrapping at 256,
             // so that the eighth is 14.
             for (std::size_t i = 0; i < 512; ++i) b[body + 20000 + i] = uint8_t(i * 37 + 11);
         }},
        {"the last byte", [](std::vector<uint8_t>& b) { b.back() ^= 0x80; }},
        {"the checksum itself", [](std::vector<uint8_t>& b) { b[55] ^= 0x10; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = a;
        c.damage(bad);
        std::string err;
        EXPECT_FALSE(d.load(bad, &err)) << c.name;
        EXPECT_EQ(err, "snapshot: checksum mismatch (the state file is damaged)") << c.name;
        ASSERT_EQ(d.save(), current) << c.name << ": the refused load changed the machine";
    }
    // Version 5: the same sections behind the shorter header load, damaged or not.
    Container old(a);
    old.make_version5();
    std::vector<uint8_t> v5 = old.bytes();
    // The header shrinks from 60 to 52 bytes because the checksum field is gone; the sections are
    // the same.
    ASSERT_EQ(v5.size(), a.size() - 8);
    std::string err;
    ASSERT_TRUE(d.load(v5, &err)) << err;
    EXPECT_EQ(d.save(), a) << "a version 5 container restores the same machine";
    // The same byte as in the first case above: with a header eight bytes shorter, everything
    // behind it moves down by eight.
    v5[body - 8] ^= 0x01;
    EXPECT_TRUE(d.load(v5, &err)) << err;
}

// A version 5 container carries no checksum, so the reader holds its every field to what a
// writer can have put there, and a load that passes says that damage cannot be ruled out; a
// load of the current version says nothing.
TEST(SnapshotOlderVersion, EveryCheckableFieldIsCheckedAndTheLoadSaysSo) {
    DemoMachine d;
    d.run_frames(12);
    const std::vector<uint8_t> a = d.save();
    d.run_frames(2);
    const std::vector<uint8_t> current = d.save();
    auto grow = [](std::vector<uint8_t>& p) { p.push_back(0); };
    struct Case {
        const char* name;
        std::function<void(Container&)> edit;
        const char* message;  // null: it loads
    };
    // The saved statuses start at offset 116, one word each, so the edits hit the words at 124 and
    // 136. The mode is the low five bits, and neither 0x1A nor 0x08 is a mode of the processor.
    // META holds three 64-bit counters, so 16 bytes leave two. The handled cycle is the last two
    // bytes of PPU0, low byte first, and has to stay below kPpuCyclesPerLine.
    const Case cases[] = {
        {"as it was written", [](Container&) {}, nullptr},
        {"a saved status of mode 0x1A", [](Container& c) { put32(c.payload("CPU0"), 116 + 4 * 2, 0x6000001A); },
         "snapshot: invalid CPU mode"},
        {"a saved status of mode 0x08", [](Container& c) { put32(c.payload("CPU0"), 116 + 4 * 5, 0x00000008); },
         "snapshot: invalid CPU mode"},
        {"a META of two counters", [](Container& c) { c.payload("META").resize(16); }, "snapshot: invalid META section size"},
        {"a byte after the bus", [&](Container& c) { grow(c.payload("BUS0")); }, "snapshot: invalid BUS0 payload"},
        {"a byte after the I/O unit", [&](Container& c) { grow(c.payload("IO_0")); }, "snapshot: invalid IO_0 payload"},
        {"a byte after the sound unit", [&](Container& c) { grow(c.payload("AUD0")); }, "snapshot: invalid AUD0 payload"},
        {"a byte after the save memory", [&](Container& c) { grow(c.payload("SAV0")); }, "snapshot: invalid SAV0 payload"},
        // The picture unit's handled cycle came later; a payload without it still loads.
        {"a picture unit without its handled cycle", [](Container& c) { c.payload("PPU0").resize(gba::kPpuOlderSnapshotBytes); },
         nullptr},
        {"half a handled cycle", [](Container& c) { c.payload("PPU0").resize(gba::kPpuOlderSnapshotBytes + 1); },
         "snapshot: invalid PPU0 payload"},
        {"a handled cycle past the line", [](Container& c) {
             std::vector<uint8_t>& p = c.payload("PPU0");
             p[p.size() - 2] = uint8_t(gba::kPpuCyclesPerLine);
             p[p.size() - 1] = uint8_t(gba::kPpuCyclesPerLine >> 8);
         }, "snapshot: invalid PPU0 payload"},
    };
    for (const Case& c : cases) {
        // Both versions go through the same edits and expect the same outcome: the field checks do
        // not depend on the version, only the notice does.
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (older ? " (version 5)" : " (version 6)"));
            Container box(a);
            if (older) box.make_version5();
            c.edit(box);
            // The starting text tells a notice that was never written from one that was cleared,
            // which an empty string could not do.
            std::string err, notice = "untouched";
            SnapshotContext ctx = d.context();
            ctx.notice = &notice;
            const std::vector<uint8_t> bytes = box.bytes();
            const bool loaded = tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), ctx, &err);
            EXPECT_EQ(loaded, c.message == nullptr) << err;
            if (!loaded) {
                EXPECT_EQ(err, c.message);
                // A refused load must leave the caller's notice alone, so a caller has to look at
                // the result before showing it.
                EXPECT_EQ(notice, "untouched");
                ASSERT_EQ(d.save(), current) << "the refused load changed the machine";
                continue;
            }
            // A successful load does write the notice, and for version 6 it is emptied, so the
            // text of an earlier load cannot linger.
            EXPECT_EQ(notice, older ? tolvane::debug::kOlderStateNotice : "");
            // Brings the machine back to the state that the refused cases compare against; after
            // an accepted case it holds the edited container's state.
            ASSERT_TRUE(d.load(current, &err)) << err;
        }
    }
}

// Damage in a version 5 container, bits flipped anywhere after its header (one round in eight
// in its first sections, where the checkable fields are dense, so that a change of a payload's
// size elsewhere cannot leave the refusals to chance): each is refused with the machine as it
// was, or loads with the notice and runs on without a fault.
TEST(SnapshotOlderVersion, DamagedStatesAreRefusedOrLoadWithTheNotice) {
    DemoMachine d;
    d.run_frames(12);
    Container box(d.save());
    box.make_version5();
    const std::vector<uint8_t> v5 = box.bytes();
    const std::vector<uint8_t> current = d.save();
    // A fixed seed makes every run damage the same bits, so a failing round number can be
    // reproduced.
    uint64_t seed = 0x5EED0005;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat quickly, the lowest one simply alternating, and
        // the callers take small remainders. Dropping 33 bits leaves the better ones.
        return seed >> 33;
    };
    int refused = 0, loaded = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = v5;
        const int flips = 1 + int(next() % 8);
        // Rounds 1, 9, 17 and so on, 25 of the 200, keep to the first 1024 bytes behind the
        // 52-byte header. The min keeps the span inside a smaller container.
        const size_t span = round % 8 == 1 ? std::min<size_t>(1024, bad.size() - 52) : bad.size() - 52;
        // Two flips may hit the same bit and cancel out. The container is then whole again and
        // loads, which the checks below allow.
        for (int i = 0; i < flips; ++i) bad[52 + next() % span] ^= uint8_t(1u << (next() % 8));
        std::string err, notice;
        SnapshotContext ctx = d.context();
        ctx.notice = &notice;
        if (!tolvane::debug::load_state_bytes(bad.data(), bad.size(), ctx, &err)) {
            ++refused;
            // rfind with position 0 matches only at the very start, so this asks for the prefix.
            EXPECT_EQ(err.rfind("snapshot: ", 0), 0u) << "round " << round << ": " << err;
            ASSERT_EQ(d.save(), current) << "round " << round << ": the refused load changed the machine";
            continue;
        }
        ++loaded;
        EXPECT_EQ(notice, tolvane::debug::kOlderStateNotice) << "round " << round;
        // Whatever the damage did to the guest, the machine runs on: two frames, or 20,000 steps
        // when it no longer reaches them.
        const uint64_t until = d.m.ppu->frame_count + 2;
        // The step limit matters because a damaged guest may never finish another frame, and the
        // loop would then not end.
        d.m.run_until([&] { return d.m.ppu->frame_count >= until; }, 20000);
        // The run above has moved the machine on from damaged contents; loading the good state
        // keeps one round from influencing the next.
        ASSERT_TRUE(d.load(current, &err)) << err;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0) << "damage in memory images cannot be told from play";
}

// Containers the reader accepts although this program never writes them that way.
TEST(SnapshotAcceptance, OrderUnknownSectionsMissingMetaAndTheBounds) {
    DemoMachine d;
    d.run_frames(10);
    const std::vector<uint8_t> a = d.save();
    d.run_frames(3);
    const std::vector<uint8_t> current = d.save();
    struct Case {
        const char* name;
        std::function<void(Container&)> edit;
        const char* sha1;  // of the loading context
    };
    // The values 280896 and -280896 are the outermost ones accepted; the refusal cases use the
    // next number on each side. Changing the first byte of the stored identity is refused when the
    // context names a cartridge, but a context with a null identity skips that comparison.
    const std::vector<Case> cases = {
        {"sections reversed", [](Container& c) { std::reverse(c.sections.begin(), c.sections.end()); }, kRomSha1},
        {"an unknown ninth section", [](Container& c) { c.sections.push_back({tag("ZZZZ"), {1, 2, 3}}); }, kRomSha1},
        {"no call stack and no ledger",
         [](Container& c) {
             auto& p = c.payload("CPU0");
             // Sets the payload to 188 bytes whatever tail it had, and the fill then makes both
             // the depth and the count zero.
             p.resize(kCpuRecord + 8, 0);
             std::fill(p.begin() + kCpuRecord, p.end(), 0);
         },
         kRomSha1},
        {"pending 280896", [](Container& c) { put64(c.payload("TIME"), 24, 280896); }, kRomSha1},
        {"budget 280896", [](Container& c) { put64(c.payload("TIME"), 32, 280896); }, kRomSha1},
        {"budget -280896", [](Container& c) { put64(c.payload("TIME"), 32, uint64_t(-280896)); }, kRomSha1},
        {"no identity in the context", [](Container& c) { c.head[8] ^= 1; }, nullptr},
        {"empty identity in the context", [](Container& c) { c.head[8] ^= 1; }, ""},
    };
    for (const Case& c : cases) {
        Container box(a);
        c.edit(box);
        const std::vector<uint8_t> bytes = box.bytes();
        std::string err;
        EXPECT_TRUE(tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), d.context(c.sha1), &err))
            << c.name << ": " << err;
        // Each accepted container has replaced the machine's state, so the next case starts again
        // from the same point.
        ASSERT_TRUE(d.load(current, &err)) << err;
    }

    // Without META the counters keep their values.
    Container box(a);
    box.remove("META");
    // Set after the container was made, so the values can survive the load only if the loader
    // leaves the counters alone.
    d.steps = 41;
    d.frame = 42;
    std::string err;
    ASSERT_TRUE(d.load(box.bytes(), &err)) << err;
    EXPECT_EQ(d.steps, 41u);
    EXPECT_EQ(d.frame, 42u);
}

// A provider's state travels in MODS; a state only loads into a session with the same catalog.
TEST(SnapshotMods, ModStateTravelsAndMustMatchTheSessionsProviders) {
    struct Counter {
        uint32_t value = 0;
    } counter;
    // The provider reaches its data through the user pointer alone; the callbacks capture nothing,
    // so counter has to outlive every save and load made with them.
    tolvane::debug::ModStateProvider p;
    p.id = "test.counter";
    p.version = 1;
    p.user = &counter;
    // Writes four bytes, low one first, matching the u32 that validate and load read back:
    // 0xC0FFEE becomes EE FF C0 00.
    p.save = [](void* u, std::vector<uint8_t>& out, std::string*) {
        const uint32_t v = static_cast<Counter*>(u)->value;
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        return true;
    };
    // Reads through the payload without storing anything. The load callback returns nothing and so
    // cannot refuse, which leaves this as the place where a provider turns a payload down before
    // the machine is touched.
    p.validate = [](void*, tolvane::debug::SnapshotReader& r, std::string*) {
        r.u32();
        return true;
    };
    p.load = [](void* u, tolvane::debug::SnapshotReader& r) { static_cast<Counter*>(u)->value = r.u32(); };

    DemoMachine d;
    d.run_frames(2);
    const std::vector<uint8_t> plain = d.save();
    tolvane::debug::ModStateRegistry with_mod;
    std::string err;
    ASSERT_TRUE(with_mod.register_provider(p, &err)) << err;
    SnapshotContext ctx = d.context();
    ctx.mod_registry = &with_mod;
    counter.value = 0xC0FFEE;
    std::vector<uint8_t> modded;
    ASSERT_TRUE(tolvane::debug::save_state_bytes(&modded, ctx, &err)) << err;
    EXPECT_EQ(le32(&modded[48]), 9u);

    // Moves the counter off the saved value, so that the load has something to restore.
    counter.value = 1;
    ASSERT_TRUE(tolvane::debug::load_state_bytes(modded.data(), modded.size(), ctx, &err)) << err;
    EXPECT_EQ(counter.value, 0xC0FFEEu);

    // The other direction: a state made without mods is refused once the session has a provider,
    // since nothing in it says what the counter should hold.
    EXPECT_FALSE(tolvane::debug::load_state_bytes(plain.data(), plain.size(), ctx, &err));
    EXPECT_EQ(err, "snapshot: missing MODS section for active mod catalog");
    tolvane::debug::ModStateRegistry empty;
    // A registry without providers and no registry at all must refuse alike. The cast gives both
    // list elements one type, without which the loop's list could not be deduced.
    for (tolvane::debug::ModStateRegistry* r : {&empty, static_cast<tolvane::debug::ModStateRegistry*>(nullptr)}) {
        SnapshotContext other = d.context();
        other.mod_registry = r;
        EXPECT_FALSE(tolvane::debug::load_state_bytes(modded.data(), modded.size(), other, &err));
        EXPECT_EQ(err, "mod state: catalog format or provider count mismatch");
    }
    // Checking a catalog closed the registry; saving and loading without MODS leaves one open.
    EXPECT_FALSE(empty.register_provider(p, &err));
    tolvane::debug::ModStateRegistry still_open;
    SnapshotContext open = d.context();
    open.mod_registry = &still_open;
    ASSERT_TRUE(tolvane::debug::save_state_bytes(&modded, open, &err));
    ASSERT_TRUE(tolvane::debug::load_state_bytes(plain.data(), plain.size(), open, &err)) << err;
    EXPECT_TRUE(still_open.register_provider(p, &err)) << err;
}

// The battery file holds newer progress than a loaded state: the first flush keeps it.
struct SnapshotFiles : ScratchFolderTest {};

TEST_F(SnapshotFiles, SaveIsCompleteAndLoadReadsItBack) {
    DemoMachine d;
    d.run_frames(3);
    std::string err;
    const std::vector<uint8_t> a = d.save();
    // An older file under the same name makes the save replace something, which is where a
    // temporary or a backup could be left behind.
    put(p("slot"), "old");
    ASSERT_TRUE(tolvane::debug::save_state(p("slot").c_str(), d.context(), &err)) << err;
    EXPECT_FALSE(fs::exists(p("slot.tmp")));
    EXPECT_FALSE(fs::exists(p("slot.bak")));
    EXPECT_EQ(fs::file_size(p("slot")), a.size());
    d.run_frames(3);
    ASSERT_TRUE(tolvane::debug::load_state(p("slot").c_str(), d.context(), &err)) << err;
    EXPECT_EQ(d.save(), a);
}

// The path of the bytes: 0x5A reaches the file with the first flush, the older state then puts
// back an image from before that write, and the write at 201 gives the second flush something to
// store. That flush replaces the file, so the copy with 0x5A has to exist beside it.
TEST_F(SnapshotFiles, ALoadedOlderImageNeverOverwritesTheNewerBatteryFile) {
    DemoMachine d;
    tolvane::BatterySave battery(d.m.bus->save, true);
    battery.set_path((dir / "demo.sav").string());
    d.run_frames(5);
    const std::vector<uint8_t> old_state = d.save();
    d.m.bus->save.sram_write(200, 0x5A);
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    std::string err;
    ASSERT_TRUE(d.load(old_state, &err)) << err;
    d.m.bus->save.sram_write(201, 0x01);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    ::testing::internal::GetCapturedStderr();
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".before-state-load-") == std::string::npos) continue;
        const std::string b = get(e.path().string());
        // Checked before the index below is used, so a copy that is too short fails the test and
        // is not read past its end.
        ASSERT_GT(b.size(), 200u);
        EXPECT_EQ(uint8_t(b[200]), 0x5A);
        ++kept;
    }
    // Exactly one copy: none would mean lost progress, and a second would mean that the ordinary
    // first flush had made one too.
    EXPECT_EQ(kept, 1);
}

TEST_F(SnapshotFiles, FilesThatAreRefusedBeforeAnythingIsRead) {
    DemoMachine d;
    d.run_frames(1);
    const std::vector<uint8_t> current = d.save();
    put(p("empty"), "");
    fs::create_directory(p("folder"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A loader
    // that opened the path before looking at its type would hang and not fail.
    ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
    { std::ofstream big(p("big"), std::ios::binary); }
    // One byte over the limit, the smallest size that has to be refused.
    fs::resize_file(p("big"), tolvane::debug::kMaxStateFileBytes + 1);  // sparse
    struct Case {
        const char* name;
        std::string message;
    } cases[] = {
        {"missing", "snapshot: cannot open for read: " + p("missing")},
        {"empty", "snapshot: empty/unreadable: " + p("empty")},
        {"folder", "snapshot: not a regular file: " + p("folder")},
        {"pipe", "snapshot: not a regular file: " + p("pipe")},
        {"big", "snapshot: file too large (over 64 MiB): " + p("big")},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(tolvane::debug::load_state(p(c.name).c_str(), d.context(), &err)) << c.name;
        EXPECT_EQ(err, c.message) << c.name;
    }
    EXPECT_EQ(d.save(), current);

    std::string err;
    const std::string nowhere = p("no/such/folder/slot");
    EXPECT_FALSE(tolvane::debug::save_state(nowhere.c_str(), d.context(), &err));
    // The name in the message ends in .tmp because the bytes go to a file beside the slot first;
    // the slot itself is not opened for writing.
    EXPECT_EQ(err, "snapshot: cannot open for write: " + nowhere + ".tmp");
}

// Mods' payloads can make a state larger than a file may be: it is not written, so it never
// replaces a slot file that loads.
TEST_F(SnapshotFiles, AStateOverTheFileLimitIsNotWritten) {
    // Each provider fills its payload to the registry's maximum. Sixteen of them together with the
    // machine's own sections pass the file limit, though each one alone is acceptable.
    struct Big {
        static bool save(void*, std::vector<uint8_t>& out, std::string*) {
            out.assign(tolvane::debug::ModStateRegistry::kMaxPayload, 0x5A);
            return true;
        }
        static bool validate(void*, tolvane::debug::SnapshotReader&, std::string*) { return true; }
        static void load(void*, tolvane::debug::SnapshotReader&) {}
    };
    tolvane::debug::ModStateRegistry mods;
    std::string err;
    for (int i = 0; i < 16; ++i) {
        // The number gives each provider an identity of its own, big0 to big15.
        const std::string id = "big" + std::to_string(i);
        tolvane::debug::ModStateProvider p;
        p.id = id.c_str();
        p.version = 1;
        p.save = Big::save;
        p.validate = Big::validate;
        p.load = Big::load;
        ASSERT_TRUE(mods.register_provider(p, &err)) << err;
    }
    DemoMachine d;
    SnapshotContext ctx = d.context();
    ctx.mod_registry = &mods;
    put(p("slot"), "a slot that loads");
    EXPECT_FALSE(tolvane::debug::save_state(p("slot").c_str(), ctx, &err));
    EXPECT_EQ(err, "snapshot: state too large for a file (over 64 MiB)");
    // Compared inside EXPECT_TRUE, so that a failure prints the short message and not the contents
    // of a file that may be over 64 MiB.
    EXPECT_TRUE(get(p("slot")) == "a slot that loads") << "the slot file was replaced";
    // The size is judged before any writing starts, or at least nothing of an attempt stays
    // behind.
    EXPECT_FALSE(fs::exists(p("slot.tmp")));
}

TEST(SnapshotArguments, NullBuffersAndUnwiredContexts) {
    DemoMachine d;
    std::string err;
    EXPECT_FALSE(tolvane::debug::save_state_bytes(nullptr, d.context(), &err));
    EXPECT_EQ(err, "snapshot: output buffer not provided");
    // Filled beforehand, so the comparison below can show that a refused save neither clears the
    // caller's buffer nor appends to it.
    std::vector<uint8_t> out{1, 2, 3};
    // Only the picture unit is taken away, and the bus stays in place: one missing pointer is
    // enough for both directions to refuse.
    SnapshotContext unwired = d.context();
    unwired.ppu = nullptr;
    EXPECT_FALSE(tolvane::debug::save_state_bytes(&out, unwired, &err));
    EXPECT_EQ(err, "snapshot: bus/ppu not wired");
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    const std::vector<uint8_t> a = d.save();
    EXPECT_FALSE(tolvane::debug::load_state_bytes(a.data(), a.size(), unwired, &err));
    EXPECT_EQ(err, "snapshot: bus/ppu not wired");
    // A null pointer with a length of 10 gets the same answer as an empty container, so the
    // pointer is checked whatever the length says.
    EXPECT_FALSE(tolvane::debug::load_state_bytes(nullptr, 10, d.context(), &err));
    EXPECT_EQ(err, "snapshot: empty/unreadable memory state");
}
