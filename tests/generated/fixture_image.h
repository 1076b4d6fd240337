#pragma once
// The cartridge image that tests/generated/modules/fixture_module.cpp was written for: the
// instruction bytes of its cartridge functions at their addresses, and the bytes of its
// RAM-code templates for the tests to copy into work RAM.
#include <cstdint>
#include <cstring>
#include <vector>

#include "generated/module_check.h"
#include "runtime/guest/arm_runtime.h"

tolvane::generated::ModuleTables fixture_module_tables();
extern "C" void gf_tfunc_0800018A(void);
extern "C" void gf_afunc_08000380(void);
extern "C" void gf_tfunc_0800013C(void);

namespace module_test {

// Registering the tables again clears the dispatcher's template cache, so the next lookup is
// a fresh one (a cached match that still holds would otherwise be kept).
inline void fresh_template_lookups() {
    const auto t = fixture_module_tables();
    runtime_register_native_ram_templates(t.templates, t.template_count, t.entries, t.entry_count);
}

constexpr uint32_t kFixtureLiteral = 0x12345678u; // the word at 0x08000264

inline void put(std::vector<uint8_t>& image, uint32_t offset, std::initializer_list<uint8_t> bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
    std::memcpy(image.data() + offset, bytes.begin(), bytes.size());
}

inline std::vector<uint8_t> fixture_rom() {
    std::vector<uint8_t> rom(0x400, 0);
    put(rom, 0x000, {0x2E, 0x00, 0x00, 0xEA});             // b 0x080000C0
    put(rom, 0x0C0, {0xFE, 0xFF, 0xFF, 0xEA});             // b 0x080000C0
    put(rom, 0x13C, {0x70, 0x47});                         // bx lr
    put(rom, 0x18A, {0x36, 0x4C, 0x07, 0x20, 0x21, 0x1C,   // ldr r4, [pc, #0xD8]; movs r0, #7; adds r1, r4, #0
                     0xFF, 0xF7, 0xD4, 0xFF});             // bl 0x0800013C
    put(rom, 0x194, {0xFE, 0xE7});                         // b 0x08000194
    put(rom, 0x264, {0x78, 0x56, 0x34, 0x12});
    put(rom, 0x300, {0x00, 0x28, 0x70, 0x47});             // cmp r0, #0; bx lr
    const uint32_t system_code[] = {0xE10F0000u, 0xE14F1000u, 0xE9426000u, 0xE8D36000u, 0xE3A0401Fu,
                                    0xE129F004u, 0xE169F004u, 0xE1A0500Du, 0xEAFFFFFFu, 0xEAFFFFFEu};
    for (uint32_t i = 0; i < 10; ++i)                      // mrs, mrs, stmdb ^, ldm ^, mov, msr, msr, mov, b, b
        for (uint32_t k = 0; k < 4; ++k) rom[0x340 + 4 * i + k] = uint8_t(system_code[i] >> (8 * k));
    put(rom, 0x380, {0x04, 0xF0, 0x5E, 0xE2});             // subs pc, lr, #4
    return rom;
}

// Template instruction words as little-endian bytes.
inline std::vector<uint8_t> thumb_words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}
inline std::vector<uint8_t> arm_words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

} // namespace module_test
