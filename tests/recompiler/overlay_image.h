#pragma once
// A small cartridge image for the overlay tests: a few guest functions at fixed addresses,
// written as instruction words.
#include <cstdint>
#include <vector>

namespace overlay_test {

constexpr uint32_t kBase = 0x08000000u;
constexpr uint32_t kAddOne = 0x08000ABCu;   // Thumb: movs r0, #1; adds r0, #1; bx lr
constexpr uint32_t kCaller = 0x08000B00u;   // Thumb: push {lr}; bl kAddOne (the call ends it)
constexpr uint32_t kSpin = 0x08000B10u;     // Thumb: adds r0, #1; b kSpin
constexpr uint32_t kWait = 0x08000B20u;     // Thumb: b . (a function of its own)
constexpr uint32_t kCopyWord = 0x08000C00u; // ARM: ldr r1, [r0]; str r1, [r0, #4]; bx lr
constexpr uint32_t kThumbOnly = 0x08000D00u; // Thumb code whose bytes are undefined as ARM
// Thumb: a set-up that falls into a loop whose body spans two functions (every branch target
// starts one: the loop's head, and the branch over its middle starts the tail), the back-edge
// in the tail: r0 = 10 after eight passes. The tail's bytes end at kLoopEnd.
constexpr uint32_t kLoopStart = 0x08000F40u;
constexpr uint32_t kLoopHead = 0x08000F44u;
constexpr uint32_t kLoopTail = 0x08000F4Cu;
constexpr uint32_t kLoopEnd = 0x08000F52u;
// Thumb: a test whose branch skips the rest of its function (the target starts the next one).
constexpr uint32_t kSkip = 0x08000F60u;
constexpr uint32_t kSkipTarget = 0x08000F68u;

inline void put16(std::vector<uint8_t>& image, uint32_t addr, uint16_t v) {
    image[addr - kBase] = uint8_t(v);
    image[addr - kBase + 1] = uint8_t(v >> 8);
}

inline void put32(std::vector<uint8_t>& image, uint32_t addr, uint32_t v) {
    put16(image, addr, uint16_t(v));
    put16(image, addr + 2, uint16_t(v >> 16));
}

inline std::vector<uint8_t> image() {
    std::vector<uint8_t> img(0x1000, 0);
    put16(img, kAddOne, 0x2001);
    put16(img, kAddOne + 2, 0x3001);
    put16(img, kAddOne + 4, 0x4770);
    put16(img, kCaller, 0xB500);
    put16(img, kCaller + 2, 0xF7FF); // bl kAddOne (offset -0x4A)
    put16(img, kCaller + 4, 0xFFDB);
    put16(img, kCaller + 6, 0xBD00); // pop {pc}, the function after the call
    put16(img, kSpin, 0x3001);
    put16(img, kSpin + 2, 0xE7FD);   // b kSpin
    put16(img, kWait, 0xE7FE);       // b .
    put32(img, kCopyWord, 0xE5901000u);
    put32(img, kCopyWord + 4, 0xE5801004u);
    put32(img, kCopyWord + 8, 0xE12FFF1Eu);
    put16(img, kThumbOnly, 0x00F0);     // lsls r0, r6, #3
    put16(img, kThumbOnly + 2, 0xE7F0); // b away; as an ARM word 0xE7F000F0, undefined
    const uint16_t loop[] = {
        0x2000, // movs r0, #0
        0x2108, // movs r1, #8
        0x3001, // kLoopHead: adds r0, #1
        0x2804, // cmp r0, #4
        0xD100, // bne kLoopTail
        0x3002, // adds r0, #2
        0x3901, // kLoopTail: subs r1, #1
        0xD1F9, // bne 0xF44
        0x4770, // bx lr
    };
    for (uint32_t i = 0; i < sizeof loop / sizeof loop[0]; ++i) put16(img, kLoopStart + 2 * i, loop[i]);
    const uint16_t skip[] = {0x2800, 0xD001, 0x2001, 0x4770, 0x2002, 0x4770};  // cmp r0, #0; beq kSkipTarget; ...
    for (uint32_t i = 0; i < sizeof skip / sizeof skip[0]; ++i) put16(img, kSkip + 2 * i, skip[i]);
    return img;
}

} // namespace overlay_test
