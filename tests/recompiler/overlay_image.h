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
// Thumb: a switch in a loop whose table's base the function loads before the loop's head
// (push {r4, r7, lr}; ldr r7, =kSwitchTable); r3 counts eight passes down, r3 & 3 picks case 0
// (r1 += 1), 1 (r1 += 2), 2 (r1 <<= 1) or, past the bound, none; then r0 = r1 (12) and bx lr.
constexpr uint32_t kSwitchEntry = 0x08000800u;
constexpr uint32_t kSwitchHead = 0x08000808u;
constexpr uint32_t kSwitchSite = 0x08000814u;  // mov pc, r2
constexpr uint32_t kSwitchCases[] = {0x08000816u, 0x0800081Au, 0x0800081Eu};
constexpr uint32_t kSwitchEnd = 0x08000828u;   // the literal pool: the table's address
constexpr uint32_t kSwitchTable = 0x0800082Cu;
// ARM: the same kind of loop over a word table in the code (cmp r2, #1; ldrls pc, [pc, r2, lsl
// #2]; b done; the table), r3 counting eight passes down, r3 & 1 picking case 0 (r1 += 1) or 1
// (r1 += 2), each with its own back-edge; then r0 = r1 (12) and bx lr.
constexpr uint32_t kArmSwitchHead = 0x08000900u;
constexpr uint32_t kArmSwitchCases[] = {0x08000918u, 0x08000928u};
constexpr uint32_t kArmSwitchDone = 0x08000934u;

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
    const uint16_t sw[] = {
        0xB590, 0x4F09, 0x2308, 0x2100,  // push {r4, r7, lr}; ldr r7, [pc, #36]; movs r3, #8; movs r1, #0
        0x2203, 0x401A, 0x2A02, 0xD807,  // kSwitchHead: movs r2, #3; ands r2, r3; cmp r2, #2; bhi next
        0x0092, 0x58BA, 0x4697,          // lsls r2, r2, #2; ldr r2, [r7, r2]; mov pc, r2
        0x3101, 0xE002,                  // case 0: adds r1, #1; b next
        0x3102, 0xE000,                  // case 1: adds r1, #2; b next
        0x0049,                          // case 2: lsls r1, r1, #1
        0x3B01, 0xD1F1, 0x0008, 0x4770,  // next: subs r3, #1; bne kSwitchHead; movs r0, r1; bx lr
    };
    for (uint32_t i = 0; i < sizeof sw / sizeof sw[0]; ++i) put16(img, kSwitchEntry + 2 * i, sw[i]);
    put32(img, kSwitchEnd, kSwitchTable);
    for (uint32_t k = 0; k < 3; ++k) put32(img, kSwitchTable + 4 * k, kSwitchCases[k] | 1u);
    const uint32_t arm_sw[] = {
        0xE2032001u, 0xE3520001u, 0x979FF102u,  // and r2, r3, #1; cmp r2, #1; ldrls pc, [pc, r2, lsl #2]
        0xEA000008u,                            // b done
        kArmSwitchCases[0], kArmSwitchCases[1],
        0xE2811001u, 0xE2533001u, 0x1AFFFFF6u,  // case 0: add r1, r1, #1; subs r3, r3, #1; bne head
        0xEA000002u,                            // b done
        0xE2811002u, 0xE2533001u, 0x1AFFFFF2u,  // case 1: add r1, r1, #2; subs r3, r3, #1; bne head
        0xE1A00001u, 0xE12FFF1Eu,               // done: mov r0, r1; bx lr
    };
    for (uint32_t i = 0; i < sizeof arm_sw / sizeof arm_sw[0]; ++i) put32(img, kArmSwitchHead + 4 * i, arm_sw[i]);
    return img;
}

} // namespace overlay_test
