// Random and truncated images: every walk and harvester ends normally and reads only inside
// the image. The image lives in a buffer of exactly its size, so the sanitizer build catches
// any read past it. TOLVANE_FINDER_FUZZ_SEED picks another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "recompiler/function_finder.h"
#include "support/testdata.h"

namespace {

using tolvane::CpuMode;
using tolvane::Function;
using tolvane::FunctionFinder;

uint32_t fuzz_seed() {
    if (auto v = tolvane::platform::env_number("TOLVANE_FINDER_FUZZ_SEED")) return uint32_t(*v);
    return 20240917u;
}

// Halfwords and words that make the walk take its interesting roads: calls, pushes and pops,
// PC-relative loads, compares and conditional branches, BX, ADD pc and table loads.
const uint16_t kThumbPool[] = {0xB500, 0xB510, 0xBD00, 0xBD10, 0x4770, 0x4718, 0x4487, 0x46F7, 0x4801, 0x4902,
                               0x2803, 0xD803, 0xD3F9, 0x0080, 0x5813, 0x5C08, 0x0040, 0x469F, 0xF000, 0xF802,
                               0xF7FF, 0xFFF1, 0x6001, 0x6803, 0x3004, 0x4291, 0xE7FE, 0xDF00, 0x4008, 0xA102};
const uint32_t kArmPool[] = {0xE92D4010, 0xE8BD8010, 0xE12FFF1E, 0xE12FFF10, 0xE59FF000, 0xE3500005, 0x8A000001,
                             0xE28F1004, 0xE7910100, 0xE1A0E00F, 0xEB000000, 0xEAFFFFFE, 0xE5812000, 0xE1A0F003,
                             0xE7F000F0, 0xE08FF100, 0x03007FFC, 0x08000101, 0xE8BD0000, 0xEF000000};

std::vector<uint8_t> random_image(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> img(size);
    const int style = int(rng() % 3);
    for (size_t i = 0; i < size;) {
        if (style == 0 || rng() % 5 == 0) {
            img[i++] = uint8_t(rng());
        } else if (style == 1 && i + 2 <= size) {
            const uint16_t h = kThumbPool[rng() % std::size(kThumbPool)];
            img[i++] = uint8_t(h);
            img[i++] = uint8_t(h >> 8);
        } else if (i + 4 <= size) {
            uint32_t w = kArmPool[rng() % std::size(kArmPool)];
            if (rng() % 4 == 0) w = 0x08000000u | (rng() & 0x1FFFu);  // a pointer into the image
            for (int k = 0; k < 4; ++k) img[i++] = uint8_t(w >> (8 * k));
        } else {
            img[i++] = uint8_t(rng());
        }
    }
    return img;
}

void check_results(const FunctionFinder& f) {
    for (const Function& fn : f.functions) {
        for (uint32_t t : fn.internal_targets) {
            bool inside = t >= fn.start && t < fn.end;
            for (const auto& b : fn.extra_ranges) inside = inside || (t >= b.start && t < b.end);
            ASSERT_TRUE(inside) << fn.name;
        }
        ASSERT_FALSE(fn.absorbed);
    }
    ASSERT_TRUE(std::is_sorted(f.functions.begin(), f.functions.end(), [](const Function& a, const Function& b) {
        return a.start != b.start ? a.start < b.start : a.mode < b.mode;
    }));
}

// Seeds, copies, data ranges and a window chosen at random around the image.
void configure(FunctionFinder& f, std::mt19937& rng, uint32_t base, uint32_t size) {
    auto around = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return base + (size ? uint32_t(rng() % size) : 0);
        case 1: return base + size - uint32_t(rng() % 8);
        case 2: return 0x03000000u + uint32_t(rng() % 0x100);
        default: return uint32_t(rng());
        }
    };
    f.add_seed({base, CpuMode::ARM, "", 0, false, false});
    f.add_seed({base, CpuMode::Thumb, "", 0, rng() % 2 == 0, rng() % 4 == 0});
    for (uint32_t i = rng() % 6; i > 0; --i)
        f.add_seed({around(), rng() % 2 ? CpuMode::Thumb : CpuMode::ARM, "", rng() % 3 ? 0u : around(),
                    rng() % 2 == 0, rng() % 3 == 0});
    for (uint32_t i = rng() % 3; i > 0; --i) f.add_data_range(around(), around(), "random");
    for (uint32_t i = rng() % 3; i > 0; --i) f.add_code_copy(0x03000000u, around(), uint32_t(rng() % 0x200), "copy");
    if (rng() % 3 == 0) f.add_thumb_relative_table(around(), 1 + rng() % 3, rng() % 300, around());
    if (rng() % 4 == 0) f.add_exclude(around(), "random");
    if (rng() % 2) f.set_code_window(base, base + size);
    else if (rng() % 2) f.set_code_window(around(), around());
}

TEST(RandomImages, EveryRunEndsNormally) {
    std::mt19937 rng(fuzz_seed());
    const uint32_t bases[] = {0x08000000u, 0x03000000u, 0x00000000u, 0xFFFFF000u, 0xFFFFFFF0u};
    for (int round = 0; round < 3000; ++round) {
        const size_t size = rng() % 3 == 0 ? rng() % 16 : rng() % 4096;
        const std::vector<uint8_t> bytes = random_image(rng, size);
        // A heap block of exactly the image's size: no slack for a stray read.
        std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
        std::copy(bytes.begin(), bytes.end(), image.get());
        const uint32_t base = bases[rng() % std::size(bases)];
        FunctionFinder f(size ? image.get() : nullptr, size, base);
        configure(f, rng, base, uint32_t(size));
        testing::internal::CaptureStderr();
        f.run(rng() % 4 == 0 ? rng() % 64 : UINT64_MAX);
        testing::internal::GetCapturedStderr();
        ASSERT_NO_FATAL_FAILURE(check_results(f)) << "round " << round << " seed " << fuzz_seed();
    }
}

// The project's cartridges and fixtures cut at random lengths, found with a window over what
// is left: tables, literal pools and calls now point past the end.
TEST(RandomImages, TruncatedCartridgesEndNormally) {
    std::vector<std::vector<uint8_t>> sources;
    for (const char* name : {"demo", "runtime_calls", "module_basic"}) {
        std::vector<uint8_t> rom;
        std::string error;
        ASSERT_TRUE(tolvane::platform::read_file(tolvane_test::cartridge(name), &rom, 64u << 20, &error)) << error;
        sources.push_back(rom);
    }
    for (const char* name : {"walk_cases", "callback_cases"}) {
        std::vector<uint8_t> img;
        std::string error;
        const auto path = tolvane_test::cartridge_dir() / "finder_cases" / (std::string(name) + ".bin");
        ASSERT_TRUE(tolvane::platform::read_file(path, &img, 1u << 20, &error)) << error;
        sources.push_back(img);
    }
    std::mt19937 rng(fuzz_seed() + 1);
    for (int round = 0; round < 1500; ++round) {
        const std::vector<uint8_t>& src = sources[rng() % sources.size()];
        const size_t size = rng() % (src.size() + 1);
        std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
        std::copy(src.begin(), src.begin() + long(size), image.get());
        FunctionFinder f(size ? image.get() : nullptr, size, 0x08000000u);
        f.add_seed({0x08000000u, CpuMode::ARM, "", 0, false, false});
        f.add_seed({(0x08000000u + uint32_t(rng() % (size + 1))) & ~1u, CpuMode::Thumb, "", 0, true, false});
        f.set_code_window(0x08000000u, 0x08000000u + uint32_t(size));
        testing::internal::CaptureStderr();
        f.run(UINT64_MAX);
        testing::internal::GetCapturedStderr();
        ASSERT_NO_FATAL_FAILURE(check_results(f)) << "round " << round;
    }
}

}  // namespace
