#pragma once
// The one checksum of a diagnostics recording: frame fingerprints, checkpoint images and the
// executable's identity. One 64-bit lane with the XXH64 primes, lane step and final mix, but
// its own seed, length mixing and tail, so its values are not XXH64's. Recordings carry these
// values, so it must never change.
#include <cstdint>

namespace tolvane::debug {

struct ReplayHash {
    uint64_t acc = 0x9E3779B185EBCA87ull;
    uint64_t total = 0;
    uint8_t pending[8] = {};
    uint32_t pending_count = 0;

    // Feeds size bytes as one continuous stream, whatever the split of the calls.
    void update(const void* data, uint64_t size);
    // The hash of everything fed so far; feeding may go on afterwards.
    uint64_t finish() const;
};

uint64_t replay_hash(const void* data, uint64_t size);

} // namespace tolvane::debug
