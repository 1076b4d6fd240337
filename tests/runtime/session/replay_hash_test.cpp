// The replay checksum: its published values, and one stream however the bytes are split.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/session/replay_hash.h"

using tolvane::debug::replay_hash;
using tolvane::debug::ReplayHash;

namespace {

TEST(ReplayHash, PublishedValues) {
    const struct {
        const char* text;
        uint64_t want;
    } cases[] = {
        {"", 0xB8CB396DE59EAB6Aull},
        {"abc", 0x4D406D7A5EB2181Bull},
        {"abcdefgh", 0x51F0CCE371EF0590ull},
        {"abcdefghi", 0x4DDE0BAFC5013908ull},
    };
    for (const auto& c : cases) {
        const std::size_t n = std::strlen(c.text);
        EXPECT_EQ(replay_hash(c.text, n), c.want) << '"' << c.text << '"';
        ReplayHash h;
        h.update(c.text, n);
        EXPECT_EQ(h.finish(), c.want) << '"' << c.text << '"';
    }
    EXPECT_EQ(ReplayHash().finish(), 0xB8CB396DE59EAB6Aull);
    // A zero-size update reads nothing.
    ReplayHash h;
    h.update(nullptr, 0);
    EXPECT_EQ(h.finish(), 0xB8CB396DE59EAB6Aull);
}

// Every way of cutting a 41-byte buffer into two or three calls, and runs of one-byte calls
// with empty calls between them, give the one-shot value; so does any unaligned start.
TEST(ReplayHash, StreamedEqualsOneShotForEverySplit) {
    std::vector<uint8_t> bytes(48);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    const uint8_t* data = bytes.data() + 3; // an odd address: loads are unaligned
    const std::size_t n = 41;
    const uint64_t want = replay_hash(data, n);
    for (std::size_t a = 0; a <= n; ++a) {
        for (std::size_t b = a; b <= n; ++b) {
            ReplayHash h;
            h.update(data, a);
            h.update(data + a, b - a);
            h.update(data + b, n - b);
            ASSERT_EQ(h.finish(), want) << "split at " << a << " and " << b;
        }
    }
    ReplayHash bytewise;
    for (std::size_t i = 0; i < n; ++i) {
        bytewise.update(data + i, 1);
        bytewise.update(data, 0);
    }
    EXPECT_EQ(bytewise.finish(), want);
    for (std::size_t len = 0; len <= n; ++len) {
        ReplayHash h;
        h.update(data, len);
        EXPECT_EQ(h.finish(), replay_hash(data, len)) << len;
    }
}

TEST(ReplayHash, FinishLeavesTheStreamOpen) {
    const std::string text = "the quick brown fox jumps";
    ReplayHash h;
    h.update(text.data(), 10);
    const uint64_t first = h.finish();
    EXPECT_EQ(h.finish(), first);
    EXPECT_EQ(first, replay_hash(text.data(), 10));
    h.update(text.data() + 10, text.size() - 10);
    EXPECT_EQ(h.finish(), replay_hash(text.data(), text.size()));
}

} // namespace
