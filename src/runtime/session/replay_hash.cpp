/*
 * Computes a 64-bit checksum over bytes, taking them eight at a time as little-endian words. The
 * incremental struct and the one-shot function fold words with the same step and give the last
 * zero to seven bytes to the same final mix, so they agree on the same non-empty input.
 */
#include "runtime/session/replay_hash.h"

#include <cstring>

#include "common/bytes.h"

namespace tolvane::debug {
namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

inline uint64_t word_step(uint64_t acc, const uint8_t* p) { return rotl(acc + load_le64(p) * kP2, 31) * kP1; }

uint64_t finish_with(uint64_t acc, uint64_t total, const uint8_t* tail, uint32_t tail_count) {
    // The length enters the hash, and each tail byte, even a zero, costs a rotation and a
    // multiplication, so added zero bytes are not simply ignored.
    uint64_t h = (total * kP1) ^ acc;
    for (uint32_t i = 0; i < tail_count; ++i) {
        h ^= uint64_t(tail[i]) * kP3;
        h = rotl(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

} // namespace

void ReplayHash::update(const void* data, uint64_t size) {
    if (size == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total += size;
    // Leftover bytes are completed to a word first, or the result would depend on how calls are
    // split. Feeding 5 bytes and then 6 leaves 5 pending, fills the word with 3 and keeps 3.
    if (pending_count > 0) {
        while (size > 0 && pending_count < 8) {
            pending[pending_count++] = *p++;
            --size;
        }
        if (pending_count < 8) return;
        acc = word_step(acc, pending);
        pending_count = 0;
    }
    for (; size >= 8; size -= 8, p += 8) acc = word_step(acc, p);
    // Fewer than eight bytes remain here, so the buffer cannot overflow and is never left full
    // between calls.
    std::memcpy(pending, p, size_t(size));
    pending_count = uint32_t(size);
}

uint64_t ReplayHash::finish() const { return finish_with(acc, total, pending, pending_count); }

uint64_t replay_hash(const void* data, uint64_t size) {
    if (size == 0) return 0xB8CB396DE59EAB6Aull;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t acc = kP1;
    const uint64_t words = size / 8;
    for (uint64_t i = 0; i < words; ++i) acc = word_step(acc, p + i * 8);
    return finish_with(acc, size, p + words * 8, uint32_t(size % 8));
}

} // namespace tolvane::debug
