// Random and mutated containers fed to the loader (a bounded number, so the sanitizer build runs
// them too): nothing crashes or reads out of bounds, every refusal is one of the container's
// messages, and a refused container never leaves a trace in the machine.
#include <gtest/gtest.h>

#include <random>

#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr int kRounds = 4000;

// Offsets of the section headers of a container this program wrote.
std::vector<std::size_t> section_headers(const std::vector<uint8_t>& b) {
    std::vector<std::size_t> at;
    std::size_t p = header_size(le32(&b[4]));
    for (uint32_t i = 0; i < le32(&b[48]); ++i) {
        at.push_back(p);
        p += 8 + le32(&b[p + 4]);
    }
    return at;
}

std::vector<uint8_t> mutate(const std::vector<uint8_t>& base, std::mt19937_64& rng, int kind) {
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    const std::vector<std::size_t> headers = section_headers(base);
    std::vector<uint8_t> b;
    switch (kind) {
    case 0:  // noise
        b.resize(pick(200));
        for (auto& x : b) x = uint8_t(rng());
        break;
    case 1: {  // a plausible header over noise
        b = {'G', 'B', 'A', 'S', uint8_t(5 + pick(2)), 0, 0, 0};
        b.resize(8 + pick(400));
        for (std::size_t i = 8; i < b.size(); ++i) b[i] = uint8_t(rng());
        if (b.size() >= 52 && rng() % 2) put32(b, 48, uint32_t(pick(12)));
        break;
    }
    case 2:  // bytes flipped in the header and the section headers
        b = base;
        for (int n = 1 + int(pick(3)); n > 0; --n) {
            const std::size_t h = rng() % 2 ? pick(60) : headers[pick(headers.size())] + pick(8);
            b[h] ^= uint8_t(1u << pick(8));
        }
        break;
    case 3:  // cut anywhere
        b.assign(base.begin(), base.begin() + long(pick(base.size())));
        break;
    case 4: {  // a chunk inserted or removed
        b = base;
        const std::size_t at = pick(b.size()), n = 1 + pick(16);
        if (rng() % 2) b.insert(b.begin() + long(at), n, uint8_t(rng()));
        else b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
        break;
    }
    case 5: {  // a section length rewritten
        b = base;
        const std::size_t h = headers[pick(headers.size())];
        const uint32_t old = le32(&b[h + 4]);
        const uint32_t choices[] = {0, old - 1, old + 1, uint32_t(rng()), 0xFFFFFFFF};
        put32(b, h + 4, choices[pick(5)]);
        break;
    }
    default: {  // the small fields at the start and end of a payload, where the checks live
        // (kind 6 seals them with a fresh checksum, so the checks behind it are reached; kind 7
        // leaves the old one, which must refuse any change)
        b = base;
        const std::size_t h = headers[pick(headers.size())];
        const uint32_t len = le32(&b[h + 4]);
        if (len == 0) break;
        for (int n = 1 + int(pick(4)); n > 0; --n) {
            const std::size_t off = rng() % 2 ? pick(std::min<uint32_t>(len, 64)) : len - 1 - pick(std::min<uint32_t>(len, 64));
            b[h + 8 + off] = uint8_t(rng());
        }
        if (kind == 6) put64(b, 52, tolvane::debug::replay_hash(b.data() + 60, b.size() - 60));
        break;
    }
    }
    return b;
}

} // namespace

TEST(SnapshotFuzz, RandomAndMutatedContainersNeverBreakTheLoader) {
    DemoMachine d;
    d.run_frames(5);
    const std::vector<uint8_t> base = d.save();
    std::mt19937_64 rng(0x5EED);
    int accepted = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int kind = round % 8;
        const std::vector<uint8_t> b = mutate(base, rng, kind);
        std::string err;
        if (d.load(b, &err)) {
            ASSERT_TRUE(kind != 7 || b == base) << "round " << round << ": changed bytes loaded past the checksum";
            ++accepted;
            ASSERT_TRUE(d.load(base, &err)) << err;
        } else {
            ++refused;
            ASSERT_TRUE(err.rfind("snapshot: ", 0) == 0 || err.rfind("mod state: ", 0) == 0)
                << "round " << round << ": " << err;
        }
        if (round % 100 == 0) {
            ASSERT_EQ(d.save(), base) << "round " << round;
        }
    }
    EXPECT_EQ(d.save(), base);
    // Both roads were taken often enough to mean something.
    EXPECT_GT(accepted, kRounds / 20);
    EXPECT_GT(refused, kRounds / 2);
}
