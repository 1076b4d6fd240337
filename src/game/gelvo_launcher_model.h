#pragma once
// The game's launcher screen without its window: the remembered choices, what keys, pad
// buttons and clicks do to them, the arguments a Play hands the session, and where things are
// drawn. The renderer only reads this and feeds it input.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gelvo::launcher {

struct ChoiceLabel {
    const char* label;
    const char* value;  // the argument value handed to the session
};

extern const ChoiceLabel kScreens[4];  // "--view-width"
extern const ChoiceLabel kColors[3];   // "--screen"
extern const char* const kWindowLabels[2];

enum Row { kRowPlay = 0, kRowScreen = 1, kRowColors = 2, kRowWindow = 3, kRowQuit = 4, kRowCount = 5 };
extern const char* const kRowLabels[kRowCount];

struct Choices {
    int screen = 2;
    int colors = 0; // index in kColors; -1: `kind`, a colour mode the screen does not list
    int window = 0;
    int kind = 0;       // the colour mode by its place in the session's list, when colors is -1
    int fullscreen = 1; // the fullscreen mode window 1 stands for: 1 borderless, 2 exclusive
};

// The view widths of kScreens as numbers: the game's aspect table, which the shared launcher
// and the in-game menu keep as config.ini's aspect_index.
extern const uint16_t kScreenWidths[4];

// Whitespace-separated key and integer pairs; reading stops at the first pair that fails.
Choices parse_ini(const std::string& text);
// The defaults when the file does not open.
Choices read_ini(const std::filesystem::path& path);
std::string ini_text(const Choices& choices);
// Replaces the file whole; a file that cannot be written is skipped.
void write_ini(const std::filesystem::path& path, const Choices& choices);
void append_arguments(std::vector<std::string>& args, const Choices& choices);

// The settings the three places share live in config.ini [Launcher] (aspect_index, screen and
// fullscreen); gelvo_launcher.ini only mirrors them. A key the text does not hold leaves its
// choice as read from gelvo_launcher.ini.
void apply_shared_settings(const std::string& config_text, Choices& choices);
// Sets those keys to the choices, keeping every other line; false when nothing was written.
bool store_shared_settings(const std::string& config_ini, const Choices& choices);

enum class Action { none, up, down, left, right, accept, quit };
// By SDL scancode (key repeats count like presses) and by SDL game-controller button.
Action action_for_key(int scancode);
Action action_for_button(int button);

struct Model {
    Choices choices;
    int row = kRowPlay;
    int result = -1;  // -1 running, 0 play, 1 quit
    float anim[kRowCount] = {};
    uint64_t frames = 0;
    // Why the session would refuse to start ("" when it would run); Play then stays on the
    // screen and `refusal` holds the reason shown.
    std::string problem;
    std::string refusal;
};

// Start of a frame: clears the result; with autoplay, Play from the 61st frame on.
void begin_frame(Model& m, bool autoplay);
// End of a frame's input: a Play the session would refuse is held back with its reason.
void end_frame_input(Model& m);
void apply(Model& m, Action a);
// What a click does on a row: accept it, or (right button) take the previous choice.
void accept_row(Model& m, int row);
void previous_choice(Model& m, int row);
void next_choice(Model& m, int row);
// Moves each row's highlight towards the selected row.
void animate(Model& m, float delta_seconds);
// Every row's highlight has reached its place.
bool highlight_settled(const Model& m);

// When the screen draws a picture: an event asks for one, and the ambient motion (drifting
// background, bobbing title picture, bouncing arrow) asks at every refresh while it plays, which
// is for kLivelyMs after the last event; a sliding highlight finishes its slide. At most one
// picture a display refresh. A launcher left waiting then draws nothing and waits for events.
struct Pacing {
    static constexpr uint64_t kLivelyMs = 8000;
    uint32_t frame_ms = 16;   // one refresh of the display
    uint64_t next_due = 0;    // the earliest tick of the next picture
    uint64_t last_event = 0;  // tick of the last event
    uint64_t last_picture = 0;
    uint64_t motion_ms = 0;   // how long the ambient motion has played: its clock
    bool asked = true;        // an event asked for a picture since the last one
};
// The display's refresh rate in Hz (0 or less: unknown) as the time between pictures.
uint32_t frame_ms_for_rate(int hz);
void note_event(Pacing& p, uint64_t now);
bool moving(const Pacing& p, const Model& m, uint64_t now, bool autoplay);
bool picture_due(const Pacing& p, const Model& m, uint64_t now, bool autoplay);
// How long to wait for an event before the next picture is due; -1: only an event ends the wait.
int wait_ms(const Pacing& p, const Model& m, uint64_t now, bool autoplay);
// A picture was drawn at `now`: the ambient clock advances while the motion plays.
void picture_drawn(Pacing& p, const Model& m, uint64_t now, bool autoplay);

// "<  %s  >" with the row's current choice; empty for Play and Quit.
std::string value_text(const Choices& c, int row);
// A file's state on the status line: present and usable, missing, there but refused, or used
// with a warning (a BIOS that is not the expected one).
enum class MediaState { ok, missing, refused, warned };
MediaState media_state(const std::string& path, const std::string& problem, const std::string& warning = "");
std::string status_text(MediaState rom, MediaState bios);

struct Rect {
    float x0, y0, x1, y1;
    bool contains(float x, float y) const { return x >= x0 && y >= y0 && x < x1 && y < y1; }
};

// Where the screen's parts go for a W x H window, t seconds after the start.
struct Layout {
    float W, H, s;
    float ground;     // top of the ground strip
    float zoom;       // integer zoom of the title picture
    float border;     // title frame step
    Rect picture;     // the 240 x 160 title picture times zoom
    float menu_left, menu_width, row_height, first_row_top;
};
Layout layout(float width, float height, float t);
// Row i's rectangle, shifted right by its highlight.
Rect row_rect(const Layout& l, int row, float anim);

} // namespace gelvo::launcher
