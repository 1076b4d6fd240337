// The BIOS calls answered natively, called directly with the registers and memory from the
// input, over the console's bus. The input is the call number, a placement byte, r0..r3 and
// the bytes put at the start of work RAM. The placement byte moves r0, r1 and r2 into a memory
// region (work RAM, internal RAM, video RAM, the cartridge) or leaves them as given, so the
// decompressors and copies meet real data as often as wild pointers. The calls whose work the
// guest chooses without bound charge it as in a session, which stops them at its frame bound.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_console.h"
#include "runtime/guest/bios_hle.h"

namespace {

constexpr uint32_t kRegions[4] = {0x02000000u, 0x03000000u, 0x06000000u, 0x08000000u};
constexpr uint32_t kSpans[4] = {0x40000u, 0x8000u, 0x18000u, 0x1000u};

uint32_t place(uint32_t value, uint32_t how) {
    if (how >= 4) return value;
    return kRegions[how] + (value % kSpans[how]);
}

// A session's frame bound: past a frame of charged time the call is told to stop, as when the
// session quits in the middle of it.
class BoundedWork final : public gba::BiosWork {
public:
    bool charge(uint32_t cycles) override {
        spent_ += cycles;
        return spent_ < kBudget;
    }

private:
    static constexpr uint64_t kBudget = gba::kPpuCyclesPerFrame;
    uint64_t spent_ = 0;
};

constexpr auto& le32 = tolvane::load_le32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 18) return 0;
    const uint32_t swi = data[0];
    const uint8_t placement = data[1];
    uint32_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = le32(data + 2 + 4 * i);
    // r0 and r1 are addresses for most calls; r2 is the record of the bit unpacker.
    r[0] = place(r[0], placement & 7);
    r[1] = place(r[1], (placement >> 3) & 7);
    if (placement & 0x40) r[2] = place(r[2], 0);

    const uint8_t* memory = data + 18;
    const size_t memory_size = size - 18;
    // One console for the whole run (building one per input would be most of the time); the
    // memories a call can change start empty for each input.
    static gba::GbaConsole* const console =
        new gba::GbaConsole(std::vector<uint8_t>(kSpans[3], 0), gba::GbaBios{});
    gba::GbaBus& bus = console->bus();
    for (auto [area, bytes] : {std::pair{bus.ewram, sizeof bus.ewram}, {bus.iwram, sizeof bus.iwram},
                               {bus.palette, sizeof bus.palette}, {bus.vram, sizeof bus.vram}, {bus.oam, sizeof bus.oam}})
        std::memset(area, 0, bytes);
    std::memcpy(bus.ewram, memory, std::min<size_t>(memory_size, gba::kEwramSize));
    BoundedWork work;
    uint32_t cycles = 0;
    (void)gba::bios_hle_call(swi, r, bus, &cycles, &work);
    return 0;
}
