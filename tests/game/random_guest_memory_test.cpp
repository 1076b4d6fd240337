// Guest memory is outside input. Thousands of random machine images, many with descriptors,
// layers and tables placed right at the ends of their regions, run through the frame work and
// every provider. In the sanitizer build every byte of the bus except the I/O store, VRAM, the
// descriptor and camera words and the table and layers the frame accepted is poisoned, so a
// read anywhere else fails the test even where it would land inside another host array.
#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "game/gelvo_launcher_skin.h"
#include "view_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GUEST_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define GUEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define GUEST_POISON(p, n) ((void)(p), (void)(n))
#define GUEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using view_test::Machine;

namespace {

constexpr uint32_t kEwramEnd = 0x02040000, kIwramEnd = 0x03008000;

struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    uint32_t u32() { return gen(); }
    uint32_t below(uint32_t n) { return n ? gen() % n : 0; }
    bool chance(int percent) { return int(below(100)) < percent; }
    // Small offsets around a boundary, both ways.
    int32_t jitter() { return int32_t(below(9)) - 4; }
};

uint16_t pick_size(Rng& r, bool width) {
    const uint16_t lo = width ? 15 : 10;
    switch (r.below(6)) {
    case 0: return uint16_t(lo + r.below(3) - 1);
    case 1: return uint16_t(512 + r.below(3) - 1);
    case 2: return uint16_t(r.below(0x10000));
    default: return uint16_t(lo + r.below(40));
    }
}

// An address for `size` bytes: the start or end of a region give or take a few bytes, or noise.
uint32_t pick_address(Rng& r, uint64_t size, uint64_t rom_size) {
    switch (r.below(7)) {
    case 0: return uint32_t(kEwramEnd - size + r.jitter());
    case 1: return uint32_t(kIwramEnd - size + r.jitter());
    case 2: return uint32_t(0x08000000 + rom_size - size + r.jitter());
    case 3: return uint32_t(0x02000000 + r.jitter());
    case 4: return uint32_t(0x03000000 + r.below(0x8000));
    case 5: return uint32_t(0x02000000 + r.below(0x40000));
    default: return r.u32();
    }
}

void randomize(Machine& m, Rng& r, std::vector<uint8_t>& rom) {
    for (uint32_t i = 0; i < sizeof m.bus->vram; i += 4) Machine::put32(m.bus->vram + i, r.chance(30) ? 0 : r.u32());
    for (uint32_t i = 0; i < 1024; i += 2) m.io(i, uint16_t(r.u32()));
    // Mostly mode 0 with text backgrounds, often 256 x 256.
    if (r.chance(70)) m.io(0x00, uint16_t((r.u32() & 0x0F00) | (r.chance(80) ? 0 : r.below(8)) | (r.chance(10) ? 0x80 : 0)));
    for (int b = 0; b < 4; ++b)
        if (r.chance(60)) m.io(0x08 + 2 * b, uint16_t(r.u32() & 0x3FFF));
    rom.assign(r.chance(70) ? 0x10000 + r.below(0x30000) : r.below(64), 0);
    for (size_t i = 0; i + 4 <= rom.size(); i += 4) Machine::put32(rom.data() + i, r.u32());
    m.bus->rom = rom.empty() ? nullptr : rom.data();
    m.bus->rom_size = rom.size();
    const uint16_t w = pick_size(r, true), h = pick_size(r, false);
    const uint64_t layer = uint64_t(w) * h * 2;
    view_test::describe(m, pick_address(r, 0x10000, rom.size()), w, h, pick_address(r, layer, rom.size()),
                        r.chance(50) ? pick_address(r, layer, rom.size()) : 0, pick_address(r, layer, rom.size()));
    view_test::camera(m, int64_t(r.below(0x2000)) - 0x100, int64_t(r.below(0x2000)) - 0x100);
    if (r.chance(5)) {
        m.iwram32(view_test::kCameraX, r.u32());
        m.iwram32(view_test::kCameraY, r.u32());
    }
}

// A real field at the very end of EWRAM, shown with its origin near or past the map's edges,
// some map values pointing at the end of the table, and some cells edited on screen.
void field_at_region_ends(Machine& m, Rng& r) {
    const uint32_t w = 15 + r.below(30), h = 10 + r.below(20);
    view_test::World world(w, h, r.u32());
    const uint32_t table = kEwramEnd - 0x10000;
    const uint32_t map = table - w * h * 2;
    world.write(m, table, map);
    for (uint32_t i = 0; i < w * h; ++i)
        if (r.chance(3)) Machine::put16(m.bus->ewram + (map - 0x02000000) + 2 * i, uint16_t(0xFFF8 + r.below(8)));
    view_test::describe(m, table, w, h, map, r.chance(50) ? map : 0, 0);
    const int64_t ox = int64_t(r.below(w * 16 + 64)) - 32, oy = int64_t(r.below(h * 16 + 64)) - 32;
    view_test::camera(m, ox, oy);
    m.io(0x00, 0x0100 | (r.chance(50) ? 0x0400 : 0));
    view_test::show(m, world, 0, 20, ox, oy);
    for (int k = r.below(20); k > 0; --k) m.screen_entry(20, r.below(32), r.below(32), uint16_t(r.u32()));
}

// The bytes the frame work may read, everything else in the bus poisoned.
struct Poisoned {
    Machine& m;
    const std::vector<uint8_t>& rom;
    Poisoned(Machine& machine, const std::vector<uint8_t>& r) : m(machine), rom(r) {
        gba::GbaBus& b = *m.bus;
        GUEST_POISON(&b, sizeof b);
        // The sanitizer's own dynamic-type checks read the object's vtable pointer.
        GUEST_UNPOISON(&b, sizeof(void*));
        if (!rom.empty()) GUEST_POISON(rom.data(), rom.size());
        // The registers, and the I/O unit behind them: the game's view of the bus brings the
        // timers' counters in the register file current before anything reads it.
        GUEST_UNPOISON(&b.io, sizeof b.io);
        GUEST_UNPOISON(b.vram, sizeof b.vram);
        GUEST_UNPOISON(&b.rom, sizeof b.rom);
        GUEST_UNPOISON(&b.rom_size, sizeof b.rom_size);
        GUEST_UNPOISON(b.iwram + 0x7210, 0x20);
        GUEST_UNPOISON(b.iwram + 0x2D94, 4);
        GUEST_UNPOISON(b.iwram + 0x2FD0, 4);
        const auto& f = m.view.field;
        if (f.metatiles) GUEST_UNPOISON(f.metatiles, gelvo::view::kMetatileTableBytes);
        for (const uint8_t* map : f.maps)
            if (map) GUEST_UNPOISON(map, size_t(f.width) * f.height * 2);
    }
    ~Poisoned() {
        GUEST_UNPOISON(m.bus, sizeof(gba::GbaBus));
        if (!rom.empty()) GUEST_UNPOISON(rom.data(), rom.size());
    }
};

bool inside(const uint8_t* p, uint64_t n, const uint8_t* base, uint64_t size) {
    return p >= base && uint64_t(p - base) <= size && n <= size - uint64_t(p - base);
}

// Every accepted table and layer lies wholly inside one host array.
::testing::AssertionResult spans_inside(const Machine& m, const std::vector<uint8_t>& rom) {
    const auto& f = m.view.field;
    const gba::GbaBus& b = *m.bus;
    auto in_some = [&](const uint8_t* p, uint64_t n) {
        return inside(p, n, b.ewram, sizeof b.ewram) || inside(p, n, b.iwram, sizeof b.iwram) ||
               (!rom.empty() && inside(p, n, rom.data(), rom.size()));
    };
    if (f.metatiles && (inside(f.metatiles, 1, b.iwram, sizeof b.iwram) || !in_some(f.metatiles, 0x10000)))
        return ::testing::AssertionFailure() << "metatile table outside EWRAM and ROM";
    for (int s = 0; s < 3; ++s)
        if (f.maps[s] && !in_some(f.maps[s], uint64_t(f.width) * f.height * 2))
            return ::testing::AssertionFailure() << "layer " << s << " crosses its region";
    return ::testing::AssertionSuccess();
}

void ask_every_provider(const Machine& m, Rng& r) {
    for (int bg = -1; bg <= 4; ++bg)
        for (int y = -12; y < 172; y += 1 + int(r.below(5)))
            for (int x : {-130, -64, -9, -1, 240, 255, 300, 370}) {
                uint16_t e = 0;
                gelvo_tilemap_provider(&m.view, bg, x + r.jitter(), y, &e);
            }
    for (int line = -2; line < 162; ++line)
        for (int wx = -2; wx < 490; wx += 1 + int(r.below(9))) {
            int x = wx;
            gelvo_bg_x_provider(&m.view, 2, wx, line, &x);
        }
    for (int i = 0; i < 64; ++i) {
        int x = 0;
        gelvo_obj_attr_x_provider(&m.view, i, uint16_t(r.u32()), uint16_t(r.u32()), uint16_t(r.u32()), &x);
    }
}

} // namespace

TEST(RandomGuestMemory, FrameWorkAndProvidersStayInsideTheArrays) {
    Rng r(20240611);
    Machine m;
    std::vector<uint8_t> rom;
    int matched = 0;
    for (int image = 0; image < 3000; ++image) {
        randomize(m, r, rom);
        if (image % 3 == 0) field_at_region_ends(m, r);
        const uint32_t left = r.chance(20) ? r.below(600) : 22 + r.below(100);
        const uint32_t right = r.chance(20) ? r.below(600) : 22 + r.below(100);
        gelvo::install_extended_view(m.run.get(), &m.hooks(), left, right);
        // The first pass learns which table and layers this image offers ...
        m.frame(image, left, right);
        ASSERT_TRUE(spans_inside(m, rom)) << "image " << image;
        {
            // ... the second may read only those, VRAM and the registers.
            Poisoned guard(m, rom);
            m.frame(image + 1, left, right);
            ask_every_provider(m, r);
        }
        matched += m.view.field.matched;
        for (int side = 0; side < 2; ++side)
            for (int bg = 0; bg < 4; ++bg) {
                uint16_t out[160];
                gelvo::view::find_edge_entries(*m.bus, m.bus->io.regs, bg, side, out);
            }
    }
    m.bus->rom = nullptr;
    m.bus->rom_size = 0;
    // The placed fields must really be exercised, not only rejected.
    EXPECT_GT(matched, 300);
}

TEST(RandomGuestMemory, SkinRendersAnyCapture) {
    Rng r(77);
    for (int i = 0; i < 400; ++i) {
        gelvo::skin::Capture c;
        c.io.resize(96);
        c.vram.resize(98304);
        c.palette.resize(1024);
        for (auto& b : c.io) b = uint8_t(r.u32());
        for (auto& b : c.vram) b = uint8_t(r.u32());
        for (auto& b : c.palette) b = uint8_t(r.u32());
        for (int bg = 0; bg < 4; ++bg) {
            const gelvo::skin::Image img = gelvo::skin::render_bg(c, bg);
            ASSERT_EQ(img.rgba.size(), size_t(img.width) * img.height * 4);
        }
    }
}
