// Mutated recordings fed to the player (a bounded number of rounds, so the sanitizer build
// runs them too): whatever a segment file or its checkpoint file holds, playback ends in one
// verdict or keeps going within its bound, and never crashes, reads out of bounds or makes a
// huge allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

#include "replay_fixture.h"
#include "runtime/session/replay_segment.h"
#include "scratch_folder.h"

using namespace tolvane;
using replay_test::boundary;
using replay_test::FakeMachine;
using replay_test::join;
using replay_test::lines_of;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 600;

const char* const kTokens[] = {"",  "-1", "0x10", "18446744073709551616", "99999999999999999999999", "ffffffffffffffffff",
                               "0", "67108864", "67108865", "C", "R", "h", "l", "3ff", "\r", " ", "1 2 3 4 5",
                               "-9223372036854775808", "65535", "1280", "4294967296"};

std::string mutate_text(const std::string& base, std::mt19937_64& rng) {
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(rng() % n); };
    std::vector<std::string> l = lines_of(base);
    std::string t = base;
    switch (rng() % 8) {
    case 0:
        if (!t.empty()) t[pick(t.size())] ^= uint8_t(1u << (rng() % 8));
        return t;
    case 1:
        if (!l.empty()) l.erase(l.begin() + std::ptrdiff_t(pick(l.size())));
        return join(l);
    case 2:
        if (!l.empty()) l.insert(l.begin() + std::ptrdiff_t(pick(l.size())), l[pick(l.size())]);
        return join(l);
    case 3:
        if (l.size() > 1) std::swap(l[pick(l.size())], l[pick(l.size())]);
        return join(l);
    case 4: return t.substr(0, pick(t.size() + 1));
    case 5: { // one field of one record replaced
        if (l.empty()) return t;
        std::string& line = l[pick(l.size())];
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string w; in >> w;) f.push_back(w);
        if (f.empty()) return t;
        f[pick(f.size())] = kTokens[pick(std::size(kTokens))];
        line.clear();
        for (std::size_t i = 0; i < f.size(); ++i) line += (i ? " " : "") + f[i];
        return join(l);
    }
    case 6: { // a record of random fields
        std::string line(1, "SITNOHXGEZ"[pick(10)]);
        for (std::size_t i = 0, n = pick(14); i < n; ++i) line += std::string(" ") + kTokens[pick(std::size(kTokens))];
        l.insert(l.begin() + std::ptrdiff_t(pick(l.size() + 1)), line);
        return join(l);
    }
    default: { // noise
        std::string noise(pick(300), '\0');
        for (char& c : noise) c = char(rng());
        return rng() % 2 ? noise : t.substr(0, pick(t.size() + 1)) + noise;
    }
    }
}

std::string mutate_state(const std::string& base, std::mt19937_64& rng) {
    std::string s = base;
    switch (rng() % 3) {
    case 0:
        if (!s.empty()) s[rng() % s.size()] ^= 0x20;
        return s;
    case 1: return s.substr(0, rng() % (s.size() + 1));
    default: return s + std::string(rng() % 64, 'z');
    }
}

using ReplayPlayerFuzz = ScratchWorkingFolderTest; // the divergence dump stays in the scratch folder

TEST_F(ReplayPlayerFuzz, MutatedSegmentsEndInOneVerdict) {
    DiagnosticReplayConfig config;
    config.output_dir = (dir / "replays").string();
    config.rom_identity = "abcd";
    config.view_limits = {1280, 864};
    std::string stem;
    {
        FakeMachine m;
        DiagnosticReplay rec;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(rec.start_recording(config, m.host()));
        for (int i = 0; i < 640; ++i) {
            m.keys = FakeMachine::pattern(m.frame);
            if (i == 20) ++m.epoch; // an 'R' checkpoint inside segment 1
            boundary(rec);
            m.advance();
        }
        stem = rec.stem();
        rec.shutdown();
        testing::internal::GetCapturedStderr();
    }
    const std::string seg1 = segment_path(stem, 1), seg2 = segment_path(stem, 2);
    const std::string text1 = get(seg1), state1 = get(seg1 + ".state"), text2 = get(seg2), state2 = get(seg2 + ".state");
    std::mt19937_64 rng(0x7e91a);
    int failed = 0, ended = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool second = rng() % 4 == 0;
        // Half the mutations are sealed again with the checksum line the writer would give
        // them, so the records' own checks are reached too, not only the checksum.
        auto mutate_text = [&rng](const std::string& text) {
            const std::string m = ::mutate_text(text, rng);
            return rng() % 2 ? replay_test::sealed(m) : m;
        };
        put(seg1, second ? text1 : mutate_text(text1));
        put(seg1 + ".state", rng() % 3 == 0 ? mutate_state(state1, rng) : state1);
        put(seg2, second ? mutate_text(text2) : text2);
        put(seg2 + ".state", second && rng() % 3 == 0 ? mutate_state(state2, rng) : state2);
        FakeMachine m;
        testing::internal::CaptureStderr();
        {
            DiagnosticReplay player;
            if (player.start_playback(seg1, config, m.host())) {
                for (int i = 0; i < 700 && !player.ended() && !player.failed(); ++i) {
                    boundary(player);
                    m.advance();
                }
            }
            failed += player.failed();
            ended += player.ended();
            EXPECT_FALSE(player.ended() && player.failed()) << "round " << round;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("replay FAILED"), err.rfind("replay FAILED")) << "round " << round << "\n" << err;
    }
    // The mutations reach both outcomes. Only the few that leave the records as they were (a
    // line swapped with its twin, say), sealed again, can still end matched.
    EXPECT_GT(failed, kRounds / 4);
    EXPECT_GT(ended, 3);
}

// Bits flipped anywhere in a segment file (1 to 8 of them, each in another byte), the checkpoint
// files untouched: no such recording plays back as matched, whichever byte it was.
TEST_F(ReplayPlayerFuzz, DamagedSegmentsNeverMatch) {
    DiagnosticReplayConfig config;
    config.output_dir = (dir / "replays").string();
    config.rom_identity = "abcd";
    config.build_revision = "aaaaaaaaaaaa";
    config.executable_hash = "00000000000000ff";
    config.view_limits = {1280, 864};
    std::string stem;
    {
        FakeMachine m;
        DiagnosticReplay rec;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(rec.start_recording(config, m.host()));
        for (int i = 0; i < 640; ++i) {
            m.keys = FakeMachine::pattern(m.frame);
            if (i == 20) ++m.epoch;
            boundary(rec);
            m.advance();
        }
        stem = rec.stem();
        rec.shutdown();
        testing::internal::GetCapturedStderr();
    }
    const std::string seg[2] = {segment_path(stem, 1), segment_path(stem, 2)};
    const std::string text[2] = {get(seg[0]), get(seg[1])};
    std::mt19937_64 rng(0xda7a6e);
    int matched = 0;
    for (int round = 0; round < 500; ++round) {
        const int which = int(rng() % 2);
        std::string bad = text[which];
        std::vector<std::size_t> at;
        for (std::size_t n = 1 + rng() % 8; at.size() < n;) {
            const std::size_t p = rng() % bad.size();
            if (std::find(at.begin(), at.end(), p) == at.end()) at.push_back(p);
        }
        for (std::size_t p : at) bad[p] ^= char(1u << (rng() % 8));
        put(seg[which], bad);
        put(seg[1 - which], text[1 - which]);
        FakeMachine m;
        testing::internal::CaptureStderr();
        DiagnosticReplay player;
        if (player.start_playback(seg[0], config, m.host())) {
            for (int i = 0; i < 700 && !player.ended() && !player.failed(); ++i) {
                boundary(player);
                m.advance();
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (player.ended()) {
            ++matched;
            ADD_FAILURE() << "round " << round << ": segment " << which + 1 << " damaged at " << at.size()
                          << " bytes played back as matched\n" << err;
        }
    }
    EXPECT_EQ(matched, 0);
}

} // namespace
