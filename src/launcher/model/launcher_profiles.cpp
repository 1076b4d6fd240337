// The eleven console profile rows and the rule that picks one from a descriptor.
#include "launcher/model/launcher_profiles.h"

#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// In each button table the number equals the entry's position, from 0 up without gaps. The SNES,
// Nintendo DS and Master System rows all point to this table, so an edit here changes all three.
constexpr LauncherPadButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
// Numbers 0 to 15 are the buttons and 16 to 23 the eight stick directions.
constexpr LauncherPadButton kPsxButtons[] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},
    {"Triangle", 4},    {"Circle", 5},        {"Cross", 6},         {"Square", 7},
    {"L1", 8},          {"L2", 9},            {"R1", 10},           {"R2", 11},
    {"L3", 12},         {"R3", 13},           {"Start", 14},        {"Select", 15},
    {"L-Stick Up", 16}, {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
// Shared by the Game Boy, Game Boy Color and NES rows.
constexpr LauncherPadButton kGbButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                            {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
constexpr LauncherPadButton kVbButtons[] = {
    {"Left Up", 0},  {"Left Down", 1},  {"Left Left", 2},  {"Left Right", 3}, {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8},       {"B", 9},
    {"L", 10},       {"R", 11},         {"Start", 12},     {"Select", 13}};
// A number has meaning only within its own table: 0 is "A" here but "Up" in the SNES table.
constexpr LauncherPadButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},            {"Start", 3},
    {"D-Pad Up", 4},    {"D-Pad Down", 5},  {"D-Pad Left", 6},   {"D-Pad Right", 7},
    {"L", 8},           {"R", 9},           {"C-Up", 10},        {"C-Down", 11},
    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},    {"Stick Down", 15},
    {"Stick Left", 16}, {"Stick Right", 17}};
// Start sits at 7, ahead of X, Y, Z and Mode, so that the first eight entries form the complete
// 3-button pad. Moving it would break the mode table that counts on this order.
constexpr LauncherPadButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
constexpr LauncherPadButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                             {"A", 4},  {"B", 5},    {"L", 6},     {"R", 7},
                                             {"Start", 8}, {"Select", 9}};

// The last number is how many entries of kGenesisButtons the mode covers from the front: 8 ends at
// Start, 12 takes in the whole table.
constexpr LauncherPadMode kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Buttons column by column on the controller page.
constexpr int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The two numbers after a grid in its row multiply to the grid's length: 3 and 6 for these 18
// entries, 3 and 4 for the 12 of kSnesGrid. Change the array and those numbers together. Rows
// without a grid pass nullptr, 0, 0.
constexpr int32_t kN64Grid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Panel lists end in nullptr and their rows pass no count, so the terminator must stay last. All
// eleven rows share this list.
constexpr const char* kControllerPanels[] = {"controller_config", nullptr};
// The default pair of dashboard panels; the PSX, Nintendo DS and Nintendo 64 rows have lists of
// their own that add a third panel.
constexpr const char* kDashGameController[] = {"game", "controller", nullptr};
constexpr const char* kDashPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kDashNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kDashN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kSetVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Shared by the Game Boy, Game Boy Color and NES rows.
constexpr const char* kSetVideoAudioSystem[] = {"video", "audio", "system", nullptr};
constexpr const char* kSetNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kSetVideoAudio[] = {"video", "audio", nullptr};
// The only settings list with a "solar" panel.
constexpr const char* kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};

// Unlike the panel lists, screen names and file patterns have no terminator; their rows pass the
// length from count().
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Both Game Boy rows offer these seven names, so an entry added here appears for both.
constexpr const char* kGbScreens[] = {"DMG",           "Game Boy Pocket", "Game Boy Light",
                                      "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};

constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// "*.bin" is also in the Virtual Boy, Genesis and Game Boy Advance lists, so an extension alone
// does not identify the console.
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNesPatterns[] = {"*.nes"};

// Only the NES row points here; the other rows pass nullptr in this place.
constexpr const char* kNesRenderers[] = {"Accelerated", "Software"};

// Takes the length from the array's type, so a row's count follows its table when entries are
// added. A plain pointer does not compile, and neither does nullptr, which is why rows without a
// table write 0 by hand.
template <typename T, int N>
constexpr int32_t count(const T (&)[N]) {
    return N;
}

} // namespace

extern "C" {

// This program's descriptor, a Game Boy Advance one, selects kSystemProfileGba; the other rows
// are dormant here, kept for the descriptors of the other consoles the shared launcher serves.
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", "ROM", kSnesButtons, count(kSnesButtons), "pad.tga", nullptr, nullptr,
    2, 1, nullptr, 0, 1, kSnesGrid, 3, 4, 0, 1, 1, nullptr, 0, 0, nullptr, 0xC7FF,
    kDashGameController, kSetVideoAudioHotkeys, kControllerPanels, nullptr, 0,
    kSnesPatterns, count(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, "", "", 1, 16ull << 20};

// The rows are filled by position, so a new field in the struct must be given its value at the
// same place in every row. The id "psx" is also what is_psx in launcher_options.cpp compares
// against; renaming it would lift the two-player cap that applies without multitap. This is the
// one row that names three pad images.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "Disc", kPsxButtons, count(kPsxButtons), "pad.tga", "pad_analog.tga",
    "pad_digital.tga", 8, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 2, 2, nullptr, 0, 1, nullptr,
    0x2C391, kDashPsx, kSetPsx, kControllerPanels, nullptr, 0, kPsxPatterns, count(kPsxPatterns),
    "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 1, "brand_psx.tga", "", 0, 64ull << 20};

const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", "ROM", kGbButtons, count(kGbButtons), "pad_gbc.tga", nullptr, nullptr,
    1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kDashGameController,
    kSetVideoAudioSystem, kControllerPanels, kGbScreens, count(kGbScreens), kGbPatterns,
    count(kGbPatterns), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", "", 0, 8ull << 20};

// Differs from the Game Boy Color row only in id, title, file label and the two image names; a
// change meant for both has to be made twice.
const LauncherSystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", "ROM", kGbButtons, count(kGbButtons), "pad_gb.tga", nullptr, nullptr,
    1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kDashGameController,
    kSetVideoAudioSystem, kControllerPanels, kGbScreens, count(kGbScreens), kGbPatterns,
    count(kGbPatterns), "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", "", 0, 8ull << 20};

// Borrows the SNES buttons but not the SNES grid. Its last value, 512ull << 20, is 536870912, the
// largest among the rows.
const LauncherSystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", "ROM", kSnesButtons, count(kSnesButtons), "pad_nds.tga", nullptr,
    nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, kDashNds,
    kSetNds, kControllerPanels, nullptr, 0, kNdsPatterns, count(kNdsPatterns),
    "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", "", 0, 512ull << 20};

const LauncherSystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", "ROM", kVbButtons, count(kVbButtons), "pad.tga", nullptr, nullptr,
    4, 1, nullptr, 0, 1, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF,
    kDashGameController, kSetVideoAudioHotkeys, kControllerPanels, nullptr, 0, kVbPatterns,
    count(kVbPatterns), "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, "", "", 0, 16ull << 20};

// Combines its own 18 buttons with the 18-entry grid, and is the only row to name a wordmark
// image.
const LauncherSystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", "ROM", kN64Buttons, count(kN64Buttons), "pad_n64.tga", nullptr, nullptr,
    4, 1, nullptr, 0, 1, kN64Grid, 3, 6, 1, 1, 1, nullptr, 0, 0, nullptr, 0, kDashN64,
    kSetVideoAudio, kControllerPanels, nullptr, 0, kN64Patterns, count(kN64Patterns),
    "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga", 0, 64ull << 20};

// The only row with pad modes; the others pass nullptr and 0 there.
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", "ROM", kGenesisButtons, count(kGenesisButtons), "pad_genesis.tga",
    nullptr, nullptr, 4, 1, kGenesisModes, count(kGenesisModes), 1, nullptr, 0, 0, 0, 1, 1,
    nullptr, 1, 0, nullptr, 0, kDashGameController, kSetVideoAudio, kControllerPanels, nullptr, 0,
    kGenesisPatterns, count(kGenesisPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0,
    "brand_genesis.tga", "", 0, 16ull << 20};

// Ten buttons and five screen names, both counted from their tables. The solar panel reaches the
// settings page through kSetGba.
const LauncherSystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", "ROM", kGbaButtons, count(kGbaButtons), "pad_gba.tga", nullptr,
    nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x3F5,
    kDashGameController, kSetGba, kControllerPanels, kGbaScreens, count(kGbaScreens), kGbaPatterns,
    count(kGbaPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, "", "", 0, 64ull << 20};

// Has no file patterns: list, count and label are nullptr, 0 and nullptr, so code that reads them
// from a row must accept a null label.
const LauncherSystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", "ROM", kSnesButtons, count(kSnesButtons), "pad.tga", nullptr, nullptr,
    2, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF,
    kDashGameController, kSetVideoAudioHotkeys, kControllerPanels, nullptr, 0, nullptr, 0, nullptr,
    nullptr, 0, "", "", 0, 4ull << 20};

// Uses the eight Game Boy buttons, which cover this pad too. Four names in the lookup below lead
// to this row.
const LauncherSystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kGbButtons, count(kGbButtons), "pad_nes.tga",
    nullptr, nullptr, 4, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0,
    kDashGameController, kSetVideoAudioSystem, kControllerPanels, nullptr, 0, kNesPatterns,
    count(kNesPatterns), "NES ROM (.nes)", kNesRenderers, 1, "brand_nes.tga", "", 0, 8ull << 20};

// The result is never null and points to a constant row that lives as long as the program, so
// callers neither check it nor free it. A null descriptor gets the SNES row.
const LauncherSystemProfile* launcher_profile_for_game(const QuarnLauncherCGame* game) {
    if (!game) return &kSystemProfileSnes;
    struct Name {
        const char* name;
        const LauncherSystemProfile* row;
    };
    // Holds the title of each of the eleven rows plus four aliases: "genesis", "nintendo",
    // "famicom" and "FAMICOM DISK SYSTEM". A new row can be chosen by name only once it has an
    // entry here. The first match in this order wins.
    static const Name kNames[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"genesis", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"nintendo", &kSystemProfileNes},
        {"famicom", &kSystemProfileNes},
        {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    // A null or empty name skips the search, and a name that matches nothing falls through to the
    // same tests. An unknown name with bios_applies set therefore gets the PSX row, and without
    // any of those options the SNES row.
    if (game->system_name && game->system_name[0]) {
        for (const Name& n : kNames)
            if (lps_streq_ci(game->system_name, n.name)) return n.row;
    }
    // No usable name: a descriptor that offers the disc console's options gets its row.
    if (game->pad_modes_offered || game->window_size_offered || game->renderer_offered ||
        game->internal_resolution_offered || game->bios_applies)
        return &kSystemProfilePsx;
    // The last resort, the same row as for a null descriptor, so a misspelled system name shows up
    // as a SNES launcher and not as an error.
    return &kSystemProfileSnes;
}

} // extern "C"

} // namespace tolvane::launcher
