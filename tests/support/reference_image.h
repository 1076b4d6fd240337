#pragma once
// Screenshots compared with reference pictures kept in the source tree: same size, and at most a
// few pixels in ten thousand off by more than a small amount (animated details such as a
// glowing button). TOLVANE_UPDATE_REFERENCES=1 replaces the reference with the shot instead.
// The PNG decoder is Debian's libstb, which the launcher links.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testdata.h"
#include "support/x11_session.h"

namespace reference_image {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

inline Picture load_png(const std::filesystem::path& p) {
    Picture pic;
    int n = 0;
    if (stbi_uc* data = stbi_load(p.c_str(), &pic.w, &pic.h, &n, 3)) {
        pic.rgb.assign(data, data + size_t(pic.w) * size_t(pic.h) * 3);
        stbi_image_free(data);
    }
    return pic;
}

// The part of a screenshot inside a rectangle (a window), clipped to the screen.
inline x11_test::Screenshot crop(const x11_test::Screenshot& s, int x, int y, int w, int h) {
    x11_test::Screenshot out;
    const int x0 = std::max(0, x), y0 = std::max(0, y), x1 = std::min(s.w, x + w), y1 = std::min(s.h, y + h);
    if (x1 <= x0 || y1 <= y0) return out;
    out.w = x1 - x0;
    out.h = y1 - y0;
    out.rgb.reserve(size_t(out.w) * size_t(out.h) * 3);
    for (int yy = y0; yy < y1; ++yy)
        out.rgb.insert(out.rgb.end(), s.at(x0, yy), s.at(x0, yy) + size_t(out.w) * 3);
    return out;
}

// `shot` (a PNG) against tests/<relative>; `allowed` pixels in ten thousand may differ.
inline ::testing::AssertionResult matches_reference(const std::filesystem::path& shot, const std::string& relative,
                                                    size_t allowed = 30) {
    const std::filesystem::path ref = tolvane_test::source_dir() / "tests" / relative;
    const char* update = std::getenv("TOLVANE_UPDATE_REFERENCES");
    if (update && *update == '1') {
        std::filesystem::create_directories(ref.parent_path());
        std::filesystem::copy_file(shot, ref, std::filesystem::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "updated " << ref;
    }
    const Picture a = load_png(shot), b = load_png(ref);
    if (a.rgb.empty()) return ::testing::AssertionFailure() << "no screenshot " << shot;
    if (b.rgb.empty()) return ::testing::AssertionFailure() << "no reference " << ref;
    if (a.w != b.w || a.h != b.h)
        return ::testing::AssertionFailure() << relative << ": " << a.w << "x" << a.h << " against " << b.w << "x" << b.h;
    size_t off = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        off += worst > 24;
    }
    const size_t pixels = size_t(a.w) * size_t(a.h);
    if (off * 10000 > pixels * allowed)
        return ::testing::AssertionFailure() << relative << ": " << off << " of " << pixels << " pixels differ; see "
                                             << shot;
    return ::testing::AssertionSuccess();
}

} // namespace reference_image
