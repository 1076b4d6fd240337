#pragma once
// Native answers to the console BIOS calls reached through SWI.
#include <cstdint>

namespace armv4t {
class Bus;
}

namespace gba {

enum BiosHleMode : uint32_t {
    kBiosHleLle = 0, // every call runs the BIOS code
    kBiosHleHle = 1, // known calls answered natively, the rest run the BIOS code
};

// Stores the mode; HLE installs the native SWI handler as the runtime's BIOS hook, anything
// else removes it.
void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
const char* bios_hle_mode_name(BiosHleMode mode);

// Writes the CPU state the BIOS leaves behind when it enters the cartridge at entry.
void bios_hle_boot_skip(uint32_t entry);

// The checksum the retail BIOS reports for itself (SWI 0x0D).
constexpr uint32_t kBiosChecksum = 0xBAAE187Fu;

// One call against the registers r[0..3] and a memory. Returns false (nothing changed, no
// cost) for calls not answered natively; otherwise writes the results and *cycles: what the
// console's BIOS routine spends from its entry to its return, its loads and stores at the
// wait states the memory's access_cycles gives. The installed handler runs this over the
// runtime's timed bus functions; tests run it over any armv4t::Bus.
bool bios_hle_call(uint32_t swi, uint32_t r[4], armv4t::Bus& mem, uint32_t* cycles);

// The time a long call spends, given to the machine while the call runs. The calls whose
// work the guest chooses without bound (a Huffman tree with no reachable leaf, affine sets of
// up to 2^31 entries, LZ77 of 16 MiB) charge each unit of work here; false means the session
// is ending and the call stops where it is.
class BiosWork {
public:
    virtual ~BiosWork() = default;
    virtual bool charge(uint32_t cycles) = 0;
};
bool bios_hle_call(uint32_t swi, uint32_t r[4], armv4t::Bus& mem, uint32_t* cycles, BiosWork* work);

// Cycles of one multiply step whose operand is x (1..4 by its significant bytes).
uint32_t bios_hle_mul_wait(uint32_t x);

// The console BIOS's SWI dispatcher around any call it runs: the vector, the entry that reads
// the call's number from the caller's code (that byte read costing `comment_read`) and the
// return, with the fetches in the caller's region (the SWI's own and the return's refill)
// at one cycle each: their wait states are the SWI entry's to add.
uint32_t bios_hle_dispatcher_cycles(uint32_t comment_read);

} // namespace gba
