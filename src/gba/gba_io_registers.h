#pragma once
// Little-endian access to the I/O register file (offsets from 0x04000000), shared by the
// I/O unit and the devices behind it.
#include <cstdint>

namespace gba {

constexpr uint32_t kIoRegisterBytes = 1024;

inline uint16_t io_load16(const uint8_t* regs, uint32_t offset) {
    return uint16_t(regs[offset] | (regs[offset + 1] << 8));
}
inline uint32_t io_load32(const uint8_t* regs, uint32_t offset) {
    return uint32_t(io_load16(regs, offset)) | (uint32_t(io_load16(regs, offset + 2)) << 16);
}
inline void io_store16(uint8_t* regs, uint32_t offset, uint16_t v) {
    regs[offset] = uint8_t(v);
    regs[offset + 1] = uint8_t(v >> 8);
}

} // namespace gba
