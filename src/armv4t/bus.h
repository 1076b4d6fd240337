#pragma once
#include <cstdint>

namespace armv4t {

// The memory interface the interpreter (and the console bus) share. The slot order matters:
// the cycle queries have defaults so simple test buses only implement the six accesses.
class Bus {
public:
    virtual ~Bus() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    virtual int access_cycles(uint32_t address, uint8_t size, bool sequential) const {
        (void)address; (void)size; (void)sequential;
        return 1;
    }
    virtual int code_wait(uint32_t address, bool thumb, bool sequential) const {
        (void)address; (void)thumb; (void)sequential;
        return 0;
    }
    virtual int prefetch_stall(int cycles, uint32_t pc, bool thumb) {
        (void)pc; (void)thumb;
        return cycles;
    }
};

} // namespace armv4t
