// The launcher screens' pure helpers, without a window: cover art scan and rank, the game
// panel's height budget, the code-point-safe cut, shader preset labels, listing and matching,
// the pad labels, the fast-forward mapping and the grid columns.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/screens/launcher_screens.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file has its full size on disk
// when this returns. The content is only x characters, which is no valid image or shader, so the
// listings tested here have to work without decoding it.
void touch(const fs::path& p, std::size_t bytes = 4) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Keeps the order of the input, so comparing the result with a list checks the sorting as well as
// the selection.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

// Whether a cut ends inside a UTF-8 sequence.
bool splits_a_character(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xE3 shifted right by 4 is 14, so three
        // bytes. A continuation byte or an invalid lead gives 0.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Zero has to be caught here, because the loop would not advance on it. The size test
        // finds a sequence cut off by the end and also keeps the reads below in bounds.
        if (n == 0 || i + n > s.size()) return true;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return true;
        i += n;
    }
    return false;
}

} // namespace

class ArtworkScan : public LauncherTempDir {};

// Where several words occur, front wins over back and back over disc: "cover_front_back.png" is 0
// and "discback.png" is 1. The folder in "front/x.png" does not count, so that path falls to 3.
TEST(ArtworkRank, ByTheLowerCasedFileNameOnly) {
    const struct {
        const char* path;
        int rank;
    } cases[] = {
        {"Front.JPG", 0},         {"cover_front_back.png", 0}, {"BACK.png", 1},  {"cd_disc.tga", 2},
        {"discback.png", 1},      {"extra.png", 3},            {"front/x.png", 3}, {"a/b/FrontCover.jpeg", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_artwork::rank(c.path), c.rank) << c.path;
}

TEST_F(ArtworkScan, FrontThenBackThenDiscThenTheRestEachByPath) {
    const fs::path root = dir / "artwork";
    for (const char* n : {"back.png", "Front.JPG", "cd_disc.tga", "extra.png", "b_front.jpeg", "notes.txt", "a.gif"})
        touch(root / "ABCD-01234" / n);
    // A directory whose name would rank first as a picture, to show that entries which are not
    // files are skipped.
    fs::create_directories(root / "ABCD-01234" / "front_folder.png");
    // Both front pictures have rank 0, and "Front.JPG" precedes "b_front.jpeg" because upper-case
    // letters sort first by byte. The .txt and .gif files drop out by extension.
    EXPECT_EQ(names(launcher_artwork::scan(root, "ABCD-01234")),
              (std::vector<std::string>{"Front.JPG", "b_front.jpeg", "back.png", "cd_disc.tga", "extra.png"}));
}

TEST_F(ArtworkScan, LinksAndOversizedFilesAreLeftOut) {
    const fs::path folder = dir / "artwork" / "SER";
    touch(folder / "front.png");
    touch(dir / "elsewhere.png");
    // The target exists and is a .png, so the link is left out for being a link and not for being
    // broken.
    fs::create_symlink(dir / "elsewhere.png", folder / "back.png");
    {
        // Seeking and writing one byte sets the size without writing 32 MiB of data. The enclosing
        // block closes the stream, so the size is on disk before the scan.
        std::ofstream big(folder / "disc.png", std::ios::binary);
        big.seekp(32 * 1024 * 1024);
        big.put('x'); // one byte past the 32 MiB limit
    }
    touch(folder / "disc2.png");
    EXPECT_EQ(names(launcher_artwork::scan(dir / "artwork", "SER")), (std::vector<std::string>{"front.png", "disc2.png"}));
}

// Pictures are placed where "", ".", "../outside", "A B" and the 65-letter name would lead, so for
// these an empty result means the name was refused, not that the folder was missing.
TEST_F(ArtworkScan, NamesThatCouldLeaveTheFolderScanNothing) {
    touch(dir / "artwork" / "front.png");
    touch(dir / "outside" / "front.png");
    touch(dir / "artwork" / "A B" / "front.png");
    const std::string long_name(65, 'a');
    touch(dir / "artwork" / long_name / "front.png");
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../outside"),
                                    std::string("A B"), std::string(".hidden"), long_name, std::string("a/b")})
        EXPECT_TRUE(launcher_artwork::scan(dir / "artwork", name).empty()) << "'" << name << "'";
    // The longest accepted name is 64 characters, one fewer than the refused one above.
    touch(dir / "artwork" / std::string(64, 'a') / "front.png");
    EXPECT_EQ(launcher_artwork::scan(dir / "artwork", std::string(64, 'a')).size(), 1u);
    EXPECT_TRUE(launcher_artwork::scan(dir / "artwork", "missing").empty());
}

TEST(GamePanelBudget, ReserveAndArtHeight) {
    // Applies a setter to a default budget, so each case names just the fields it depends on.
    auto with = [](auto set) {
        GamePanelBudget b;
        set(b);
        return b;
    };
    // The reserve starts at 198 for a cartridge or 372 for a disc, and each block that is present
    // adds its own height. The expected sums are written out by part: this game's is 198 + 96 + 84
    // = 378.
    const struct {
        const char* what;
        GamePanelBudget b;
        float reserve;
    } cases[] = {
        {"a cartridge alone", {}, 198.0f},
        {"a disc alone", with([](GamePanelBudget& b) { b.disc_media = true; }), 372.0f},
        {"this game: a battery save and no desktop picker",
         with([](GamePanelBudget& b) { b.battery_save = b.builtin_picker = true; }), 198.0f + 96.0f + 84.0f},
        {"several discs, password, BIOS and MSU-1 blocks", with([](GamePanelBudget& b) {
             b.disc_media = b.several_discs = b.password = b.bios_block = b.msu1_block = true;
         }), 372.0f + 62.0f + 96.0f + 110.0f + 198.0f},
        {"a message adds its height and one item spacing", with([](GamePanelBudget& b) {
             b.message = true;
             b.message_h = 34.0f;
             b.item_spacing_y = 4.0f;
         }), 198.0f + 38.0f},
        {"a cartridge's note adds its height and 40", with([](GamePanelBudget& b) {
             b.note = true;
             b.note_h = 17.0f;
         }), 198.0f + 57.0f},
        {"a disc's note adds nothing", with([](GamePanelBudget& b) {
             b.disc_media = b.note = true;
             b.note_h = 17.0f;
         }), 372.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(game_panel_reserve(c.b), c.reserve) << c.what;

    const GamePanelBudget cart;
    // Without the cap this would be 1000 - 16 - 198 = 786. The 16 is twice the 8 passed as the
    // last argument.
    EXPECT_FLOAT_EQ(game_panel_art_height(cart, 1000.0f, 8.0f), 368.0f) << "capped";
    EXPECT_FLOAT_EQ(game_panel_art_height(cart, 500.0f, 8.0f), 500.0f - 16.0f - 198.0f);
    // 300 - 16 - 198 leaves 86, under the 96 that art needs. The test asks only for a value below
    // 96, not for a particular one.
    EXPECT_LT(game_panel_art_height(cart, 300.0f, 8.0f), 96.0f) << "too little room: no art";
}

TEST(Utf8Cut, NeverSplitsACharacterAndKeepsWithinCapacity) {
    const std::string ellipsis = "\xE2\x80\xA6";
    // Builds the callback that decides whether a candidate fits. It counts bytes, and the
    // candidate includes the three bytes of the ellipsis, so a room of 7 leaves 4 letters.
    auto shorter_than = [](std::size_t n) { return [n](const char* s) { return std::strlen(s) <= n; }; };
    const std::string kana = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A"; // five 3-byte characters
    // Room 9 leaves 6 bytes before the ellipsis: "ab", one whole character and one byte of the
    // next, so the cut falls back to 5. Capacity 8 includes the terminator, which leaves 7 bytes,
    // or 4 letters and the ellipsis. With room 0 the ellipsis is still returned, although the
    // callback refuses it.
    const struct {
        const char* what;
        std::string text;
        std::size_t capacity;
        std::size_t room; // bytes the text may take
        std::string expected;
    } cases[] = {
        {"fits whole", "short", 64, 64, "short"},
        {"ASCII cut", "abcdefghij", 64, 7, "abcd" + ellipsis},
        {"cut steps back to the start of a character", "ab" + kana, 64, 9, "ab\xE3\x81\x82" + ellipsis},
        {"nothing fits but the ellipsis", kana, 64, 3, ellipsis},
        {"the capacity limits a text that would fit", "abcdefghij", 8, 64, "abcd" + ellipsis},
        {"room for no character", "abc", 64, 0, ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_cut_to_fit(c.text.c_str(), c.capacity, shorter_than(c.room)), c.expected) << c.what;
    EXPECT_EQ(utf8_cut_to_fit(nullptr, 64, shorter_than(64)), "");

    // A 600-byte status ending in multi-byte characters, cut for the 259-byte buffer.
    std::string status(450, 'w');
    while (status.size() < 600) status += "\xE2\x80\x94";
    // Capacity 259 allows 258 bytes, so at most 255 bytes of status stand before the ellipsis,
    // however large the room is. Below that the room decides: 100 leaves 97.
    for (std::size_t room : {100u, 258u, 300u, 450u, 452u, 453u, 600u}) {
        const std::string cut = utf8_cut_to_fit(status.c_str(), 259, shorter_than(room));
        EXPECT_LE(cut.size(), 258u) << room;
        EXPECT_FALSE(splits_a_character(cut)) << room;
        // Needs a cut of at least three bytes; on a shorter one the subtraction would wrap and
        // substr would throw.
        EXPECT_EQ(cut.substr(cut.size() - 3), ellipsis) << room;
        EXPECT_EQ(status.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "a prefix, " << room;
    }
}

// Each separator becomes one space and runs are not merged, so "a--b" keeps two spaces. The first
// letter of a word is raised, the other letters stay as they are, and a leading digit is left
// alone.
TEST(ShaderPresets, Labels) {
    const struct {
        const char* path;
        const char* label;
    } cases[] = {
        {"crt/royale-fast", "Crt Royale Fast"}, {"Bloom", "Bloom"}, {"lcd_grid", "Lcd Grid"},
        {"a--b", "A  B"}, {"9lives", "9lives"}, {"x/Y-z", "X Y Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(shader_preset_label(c.path), c.label) << c.path;
}

class ShaderFolder : public LauncherTempDir {};

TEST_F(ShaderFolder, ListsShaderFilesByLabelAndSkipsHiddenOnes) {
    const fs::path root = dir / "assets" / "shaders";
    // "Bloom.GLSL" and "bLoom.glsl" differ only in case, so this test needs a case-sensitive file
    // system to have both. A leading underscore or dot hides a file, and on a folder it hides what
    // is inside.
    for (const char* n : {"crt/royale-fast.glslp", "Bloom.GLSL", "bLoom.glsl", "_base.glsl", "_lib/x.glsl", ".git/y.glsl",
                          "README.txt", "lcd.glslp"})
        touch(root / n);
    std::vector<std::string> labels, paths;
    for (const ShaderPresetEntry& e : shader_presets_in(root)) {
        labels.push_back(e.label);
        paths.push_back(e.path);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"BLoom", "Bloom", "Crt Royale Fast", "Lcd"})) << "byte order: upper case first";
    // An assertion that stops the test, because the lines below index into paths.
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(fs::path(paths[1]).filename(), "Bloom.GLSL") << "the extension test ignores case";
    EXPECT_EQ(paths[2], (root / "crt" / "royale-fast.glslp").generic_string());
    EXPECT_TRUE(shader_presets_in(dir / "missing").empty());
}

// Both files hold the same four bytes, so a match has to come from the file's identity and not its
// content. A path through ".." still matches, while a missing file, an empty path and null are
// plain mismatches.
TEST_F(ShaderFolder, StoredPathsMatchTheSameFileOnly) {
    const fs::path root = dir / "assets" / "shaders";
    touch(root / "crt.glslp");
    touch(root / "lcd.glslp");
    const std::string crt = (root / "crt.glslp").generic_string();
    const std::string through_dots = (root / ".." / "shaders" / "crt.glslp").string();
    EXPECT_TRUE(shader_path_matches(crt, crt.c_str()));
    EXPECT_TRUE(shader_path_matches(crt, through_dots.c_str()));
    EXPECT_FALSE(shader_path_matches(crt, (root / "lcd.glslp").c_str()));
    EXPECT_FALSE(shader_path_matches(crt, (root / "gone.glslp").c_str()));
    EXPECT_FALSE(shader_path_matches(crt, ""));
    EXPECT_FALSE(shader_path_matches(crt, nullptr));
}

TEST(PadLabels, ButtonsAxesChordsAndUnbound) {
    // Expected names are taken from SDL itself; the literal ones in the table are where the
    // launcher uses its own wording, such as "select" for SDL's back button.
    const std::string axis0 = SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTX);
    const std::string b0 = SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_A);
    const std::string b1 = SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_B);
    // A button is stored as its SDL number plus 1, which leaves 0 for unbound. The first axis has
    // 100 for minus and 101 for plus. From 1000 up the rest is a set of button bits: 3 is bits 0
    // and 1, so A and B, and 1000 itself has no buttons and reads as unbound.
    const struct {
        int32_t code;
        std::string label;
    } cases[] = {
        {1, b0},
        {1 + SDL_CONTROLLER_BUTTON_BACK, "select"},
        {1 + SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
        {1 + SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
        {1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
        {1 + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},
        {101, axis0 + "+"},
        {100, axis0 + "-"},
        {1000 + 3, b0 + " + " + b1},
        {0, "(unbound)"},
        {-5, "(unbound)"},
        {1000, "(unbound)"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        settings_pad_label(c.code, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.label) << c.code;
    }
    // Room for three characters and the terminator, less than the chord's label needs.
    char tiny[4];
    settings_pad_label(1000 + 3, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 3u) << "cut to the buffer";
}

// The speed is multiplied by the scale, rounded with halves going up, then held between min and
// max. So 1.25 gives 12.5 and is stored as 13, 2.5 at scale 1 becomes 3, and 7.0 gives 70, which
// is held to 50.
TEST(FastForward, TypedOrSlidSpeedToTheStoredValue) {
    const struct {
        double v;
        int32_t scale, min, max, stored;
    } cases[] = {
        {1.0, 10, 10, 50, 10}, {5.0, 10, 10, 50, 50}, {7.0, 10, 10, 50, 50}, {0.2, 10, 10, 50, 10},
        {1.25, 10, 10, 50, 13}, {1.24, 10, 10, 50, 12}, {2.5, 1, 1, 8, 3},   {3.0, 100, 100, 400, 300},
    };
    for (const auto& c : cases) EXPECT_EQ(assist_ff_value(c.v, c.scale, c.min, c.max), c.stored) << c.v;
    // Values that are not finite give -1 instead of a limit, so a caller can tell them from a
    // speed that was merely too high.
    EXPECT_EQ(assist_ff_value(std::nan(""), 10, 10, 50), -1);
    EXPECT_EQ(assist_ff_value(HUGE_VAL, 10, 10, 50), -1);
}

// A row of n cards needs n widths and n - 1 gaps, so two cards need 300 + 10 + 300 = 610. At least
// one column is returned even when a single card does not fit.
TEST(Grids, CardAndHotkeyColumns) {
    EXPECT_EQ(card_grid_columns(500.0f, 300.0f, 10.0f, 2), 1) << "two pak cards in 500 px stand one per row";
    EXPECT_EQ(card_grid_columns(610.0f, 300.0f, 10.0f, 2), 2);
    EXPECT_EQ(card_grid_columns(2000.0f, 300.0f, 10.0f, 2), 2) << "never more columns than cards";
    EXPECT_EQ(card_grid_columns(10.0f, 300.0f, 10.0f, 3), 1);
    // A hotkey column takes 280 px: 839 still gives 2 and 840 gives 3. The result stays between 1
    // and 3, so 3000 px, enough for ten, gives 3.
    const struct {
        float avail;
        int columns;
    } hk[] = {{100.0f, 1}, {279.0f, 1}, {560.0f, 2}, {839.0f, 2}, {840.0f, 3}, {3000.0f, 3}};
    for (const auto& c : hk) EXPECT_EQ(hotkey_columns(c.avail), c.columns) << c.avail;
}
