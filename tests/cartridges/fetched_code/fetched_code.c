// Once a frame calls four functions the start-up copies to IWRAM (fetched_code.s): two store
// over the instruction after the store, the one after that or the third on, as the frame picks;
// two are loops whose last pass stores over the instruction after its store. The sum they make
// is at 0x0203FF00, the frames counted after it.
#include "gba.h"

#define RESULT ((volatile uint32_t*)0x0203FF00)

__attribute__((long_call)) uint32_t patch_arm(uint32_t sum, uint32_t offset);
__attribute__((long_call)) uint32_t patch_thumb(uint32_t sum, uint32_t offset);
__attribute__((long_call)) uint32_t loop_arm(uint32_t sum);
__attribute__((long_call)) uint32_t loop_thumb(uint32_t sum);

static void wait_vblank(void) {
    while (REG_VCOUNT >= 160) {}
    while (REG_VCOUNT < 160) {}
}

// Unoptimised, each call loads its target from the literal pool where it is made, which is how
// the translator finds the copied functions.
__attribute__((optimize("O0"))) int main(void) {
    uint32_t sum = 0, reach = 0;
    for (uint32_t frame = 1;; ++frame) {
        wait_vblank();
        sum = patch_arm(sum, reach * 4);
        sum = patch_thumb(sum, reach * 2);
        sum = loop_arm(sum);
        sum = loop_thumb(sum);
        RESULT[0] = sum;
        RESULT[1] = frame;
        reach = reach == 2 ? 0 : reach + 1;
    }
}
