// The room's snapshot (seats, spectator places, who blocks the start), the host's PLAY gate
// and start sequence, the automatic input delay and prediction, and the mods' missing files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/netplay/dormant/launcher_netplay.h"

using namespace tolvane::launcher;

namespace {

// The model is declared last, so it is destroyed first, while the fake service, game and settings
// whose addresses it was given still exist.
class NetplayRoom : public LauncherTempDir {
protected:
    // The base fixture runs first, and the game block gets its netplay table before
    // launcher_model_init receives it. Media counts as selected by default, so a test that wants
    // this player unable to launch has to clear media_selected itself.
    void SetUp() override {
        LauncherTempDir::SetUp();
        game = gba_game("room_rom.cfg");
        game.netplay_enabled = 1;
        game.netplay = np.table();
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &game, nullptr);
        m().media_selected = 1;
        std::snprintf(m().media_size, sizeof m().media_size, "%s", "16 MiB");
        m().bios_uses = 0;
    }
    LauncherModel& m() { return *model; }
    // Every call computes a new snapshot from the model and the fake's current answers, so a
    // snapshot taken earlier does not follow later changes. The call can also write to the model:
    // SeatCounts relies on it storing the service's room size.
    LobbySnapshot snap() {
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), np.table(), &s);
        return s;
    }
    FakeNetplay np;
    QuarnLauncherCGame game{};
    QuarnLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
};

// Builds a member with an explicit ready flag. The slot is zero-based and is not checked here,
// which lets tests pass slots such as -3 or 5 that match no seat.
LobbyMember seated(int32_t slot, const char* name, bool ready, bool self = false, bool host = false) {
    LobbyMember r = FakeNetplay::member(slot, name, self, host);
    r.ready = ready;
    return r;
}

// The service's answer wins if it is usable, then the stored size, then the player count rule. The
// cap of eight applies to the snapshot only: an answer of 12 gives 8 seats while the model keeps
// 12. An answer of 1 is ignored, so a stored 3 survives.
TEST_F(NetplayRoom, SeatCounts) {
    struct Case {
        const char* name;
        std::function<void(FakeNetplay&, LauncherModel&)> setup;
        int32_t seats;
        int32_t stored; // the model's room size afterwards
    };
    const Case cases[] = {
        {"service answers 4", [](FakeNetplay& f, LauncherModel&) { f.results["room_max_players"] = 4; }, 4, 4},
        {"service answers 12: eight seats", [](FakeNetplay& f, LauncherModel&) { f.results["room_max_players"] = 12; }, 8, 12},
        {"service answers 1: the stored size",
         [](FakeNetplay& f, LauncherModel& m) { f.results["room_max_players"] = 1; m.np.room_max_players = 3; }, 3, 3},
        {"no answer, nothing stored: the player count rule", [](FakeNetplay& f, LauncherModel&) { f.null_slot("room_max_players"); },
         2, 0},
        {"a stored size past 8 is capped",
         [](FakeNetplay& f, LauncherModel& m) { f.null_slot("room_max_players"); m.np.room_max_players = 40; }, 8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slots nulled, answers scripted and sizes stored by the previous row must be undone
        // before setup runs, or the fallback rows would find a value left over from an earlier
        // one.
        np.restore_slots();
        np.results.clear();
        m().np.room_max_players = 0;
        c.setup(np, m());
        // The snapshot has to be taken before the stored size is checked, because taking it is
        // what updates room_max_players.
        EXPECT_EQ(snap().seat_count, c.seats);
        EXPECT_EQ(m().np.room_max_players, c.stored);
    }
}

// Seats are indexed by slot, spectator places by slot minus the first spectator slot. With a first
// slot of 10, slot 11 becomes place 1, while slot 14 would be place 4 and falls outside the four
// places 0 to 3.
TEST_F(NetplayRoom, MembersFindTheirSeatsAndPlaces) {
    np.results["room_max_players"] = 4;
    np.results["spectators_enabled"] = 1;
    // More than the snapshot can hold: the expected capacity is 4, so the service's 9 is cut down.
    np.results["spectator_capacity"] = 9;
    np.results["spectator_first_slot"] = 10;
    LobbyMember spectator = FakeNetplay::member(11, "Watcher");
    spectator.is_spectator = 1;
    LobbyMember far_spectator = FakeNetplay::member(14, "Too far");
    far_spectator.is_spectator = 1;
    // Slot 9 lies past the seats and before the first spectator slot, and slot -3 is below both
    // ranges. Neither may be counted or used as an index, so only slots 0 and 2 make up the
    // expected seated total of 2.
    np.members = {seated(0, "Host", true, true, true), seated(2, "Guest", true), FakeNetplay::member(9, "Slot nine"),
                  FakeNetplay::member(1, ""), spectator, far_spectator, seated(-3, "Negative", true)};
    const LobbySnapshot s = snap();
    EXPECT_EQ(s.spectator_capacity, 4);
    EXPECT_EQ(s.first_spectator_slot, 10);
    EXPECT_TRUE(s.seat_occupied[0] && s.seat_occupied[2]);
    EXPECT_FALSE(s.seat_occupied[1]) << "an empty name is an open seat";
    EXPECT_EQ(s.seated, 2);
    EXPECT_TRUE(s.place_occupied[1]);
    EXPECT_STREQ(s.places[1].name, "Watcher");
    for (int k : {0, 2, 3}) EXPECT_FALSE(s.place_occupied[k]);
    for (int k = 3; k < 8; ++k) EXPECT_FALSE(s.seat_occupied[k]) << "slot 9 is no seat";

    np.results["spectator_first_slot"] = 0;
    EXPECT_EQ(snap().spectator_capacity, 0) << "a first slot of 0 means no spectator table";
    np.results["spectators_enabled"] = 0;
    // A usable first slot is put back so that the disabled flag alone accounts for the capacity of
    // 0.
    np.results["spectator_first_slot"] = 10;
    EXPECT_EQ(snap().spectator_capacity, 0);
}

// Each row checks the snapshot's counters and the text np_play_block_reason derives from them,
// where null means PLAY is open. The counters count players, not items: a guest lacking 3 files
// adds 1 to need_files.
TEST_F(NetplayRoom, ReadinessAndThePlayGate) {
    // Takes the member by value and returns the changed copy. The ready flag stays as passed in,
    // so a ready guest with 2 mods missing still has to count as not ready.
    auto mod_plan = [](LobbyMember r, int mods, int files) {
        r.uses_mod_plan = 1;
        r.mods_missing = mods;
        r.files_missing = files;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<LobbyMember> members;
        bool local_ok;
        int not_ready, need_files;
        const char* reason;
    };
    // This member is both host and local player and has ready false, yet the rows expect not_ready
    // to be 0 for it. The local side is judged through local_cannot_launch, which follows
    // media_selected here.
    const LobbyMember host = seated(0, "Host", false, true, true);
    const Case cases[] = {
        {"alone", {host}, true, 0, 0, "Waiting for another player to join"},
        {"guest ready", {host, seated(1, "G", true)}, true, 0, 0, nullptr},
        {"host without media", {host, seated(1, "G", true)}, false, 0, 0, "Select your copy of the game first"},
        {"guest not ready", {host, seated(1, "G", false)}, true, 1, 0,
         "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {"guest missing mods", {host, mod_plan(seated(1, "G", true), 2, 0)}, true, 1, 0,
         "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {"guest missing files", {host, mod_plan(seated(1, "G", true), 0, 3)}, true, 0, 1,
         "Waiting for every player to select the files this lobby's mods need"},
        {"files without a mod plan count for nothing", {host, [] { auto r = seated(1, "G", true); r.files_missing = 3; return r; }()},
         true, 0, 0, nullptr},
        {"a guest past the seat count is not counted", {host, seated(1, "G", true), seated(5, "Far", false)}, true, 0, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.members = c.members;
        // Set in every row, since the row without media would otherwise leave the flag cleared for
        // the rows after it.
        m().media_selected = c.local_ok ? 1 : 0;
        const LobbySnapshot s = snap();
        EXPECT_EQ(s.not_ready, c.not_ready);
        EXPECT_EQ(s.need_files, c.need_files);
        EXPECT_EQ(s.local_cannot_launch, c.local_ok ? 0 : 1);
        const char* reason = np_play_block_reason(&s);
        if (c.reason) EXPECT_STREQ(reason, c.reason);
        else EXPECT_EQ(reason, nullptr) << reason;
    }
}

// Linking takes four seats plus either a lobby kind of 1 or an available link kind. Three or two
// seats give false even when both hold, and an absent availability slot counts as not available.
TEST_F(NetplayRoom, LinkedConsoles) {
    struct Case {
        int32_t seats;
        int kind;
        int available; // -1: slot missing
        bool linked;
    };
    const Case cases[] = {{4, 1, 0, true}, {4, 0, 1, true}, {4, 0, 0, false}, {4, 0, -1, false}, {3, 1, 1, false}, {2, 1, 1, false}};
    for (const Case& c : cases) {
        np.restore_slots();
        np.results["room_max_players"] = c.seats;
        np.results["lobby_kind"] = c.kind;
        np.results["link_kind_available"] = c.available;
        if (c.available < 0) np.null_slot("link_kind_available");
        EXPECT_EQ(snap().linked_consoles != 0, c.linked) << c.seats << " " << c.kind << " " << c.available;
    }
}

// With rollback the delay climbs in steps, and the pairs 49/50, 79/80, 119/120 and 199/200 pin the
// edges; it tops out at 10. Without rollback it runs from 4 to 20. Negative latency behaves like
// 0, and INT32_MAX must reach the cap rather than overflow.
TEST_F(NetplayRoom, AutomaticDelayAndPrediction) {
    struct Case {
        int32_t latency;
        bool rollback;
        int32_t delay;
    };
    const Case cases[] = {
        {0, true, 4},    {49, true, 4},   {50, true, 5},     {66, true, 5},    {79, true, 5},    {80, true, 7},
        {119, true, 7},  {120, true, 8},  {160, true, 9},    {199, true, 9},   {200, true, 10},  {1000, true, 10},
        {-5, false, 4},  {0, false, 4},   {1, false, 4},     {66, false, 5},   {100, false, 7},  {1000, false, 20},
        {INT32_MAX, false, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(np_auto_input_delay(c.latency, c.rollback), c.delay) << c.latency << (c.rollback ? " rollback" : " sync");
    // Pairs of delay and expected prediction: delay plus 4, held within 6 to 16. Delay 1 would
    // give 5 and is raised to 6, delay 3 gives 7, and delay 14 would give 18 and is lowered to 16.
    const int32_t predictions[][2] = {{1, 6}, {2, 6}, {3, 7}, {4, 8}, {10, 14}, {12, 16}, {14, 16}, {20, 16}};
    for (const auto& p : predictions) EXPECT_EQ(np_auto_input_prediction(p[0]), p[1]) << "delay " << p[0];
}

// The tooltips tell the user the same bounds PLAY applies.
TEST_F(NetplayRoom, HelpTextsShowTheBoundsPlayUses) {
    // The expected text is built from the functions' own results at extreme inputs, so changing a
    // bound without changing the tooltip fails here. By the table in the previous test, the delay
    // text reads "(min 4, max 20)".
    char expected[64];
    std::snprintf(expected, sizeof expected, "(min %d, max %d)", int(np_auto_input_delay(0, false)),
                  int(np_auto_input_delay(100000, false)));
    EXPECT_NE(std::string(np_input_delay_help()).find(expected), std::string::npos) << np_input_delay_help();
    std::snprintf(expected, sizeof expected, "P = 4 + D (clamped %d..%d)", int(np_auto_input_prediction(0)),
                  int(np_auto_input_prediction(100)));
    EXPECT_NE(std::string(np_input_prediction_help()).find(expected), std::string::npos) << np_input_prediction_help();
}

// One np_lobby_play call per row, checked through the calls the fake recorded and the model's
// status. In the first row the peer's 66 ms gives delay 5, and 5 + 4 gives prediction 9. Settings
// are sent even in the rows where the start is then refused.
TEST_F(NetplayRoom, PlaySendsMatchSettingsThenStarts) {
    struct Case {
        const char* name;
        std::function<void(FakeNetplay&, LauncherModel&)> setup;
        int32_t delay, prediction; // -1: not sent
        int32_t start_flag;
        const char* status;
        bool plays;
    };
    const Case cases[] = {
        {"rollback, peers at 66 ms", [](FakeNetplay&, LauncherModel&) {}, 5, 9, 1, "Starting match\xE2\x80\xA6", false},
        {"delay-sync at 1000 ms: no prediction",
         [](FakeNetplay&, LauncherModel& m) { m.np.rollback = 0; }, 20, -1, 1, "Starting match\xE2\x80\xA6", false},
        {"manual delay and prediction are kept",
         [](FakeNetplay&, LauncherModel& m) { m.np.manual_delay = 1; m.np.manual_prediction = 1; }, -1, -1, 1,
         "Starting match\xE2\x80\xA6", false},
        {"start query answers: flag 0", [](FakeNetplay& f, LauncherModel&) { f.results["start_query"] = 1; }, 5, 9, 0,
         "Starting match\xE2\x80\xA6", false},
        {"refused start", [](FakeNetplay& f, LauncherModel&) { f.results["start_match"] = 3; }, 5, 9, 1,
         "Could not start lobby (need at least two players, or server rejected start).", false},
        {"no start slot", [](FakeNetplay& f, LauncherModel&) { f.null_slot("start_match"); }, 5, 9, 1,
         "Could not start lobby (need at least two players, or server rejected start).", false},
        {"launch already waiting", [](FakeNetplay& f, LauncherModel&) {
             f.results["launch_ready"] = 1;
             f.launch.active = 1;
         }, 5, 9, 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.restore_slots();
        np.results.clear();
        // The checks below read the last recorded call or the call count, so calls from the
        // previous row would satisfy or spoil them.
        np.clear_calls();
        np.launch = NetplayLaunchRecord{};
        m().np.rollback = 1;
        m().np.manual_delay = m().np.manual_prediction = 0;
        // Stored values that differ from the automatic 5 and 9, so sending the stored numbers
        // instead of the computed ones would fail.
        m().np.input_delay = 6;
        m().np.input_prediction = 10;
        m().pending_action = 0;
        LobbyMember far = seated(1, "Far", true);
        far.latency_ms = 66;
        LobbyMember self = seated(0, "Me", true, true, true);
        self.latency_ms = 5000; // this player's own latency never counts
        np.members = {self, far};
        c.setup(np, m());
        // Has to follow setup, which decides whether rollback is on. At 1000 ms the delay without
        // rollback reaches its cap of 20.
        if (!m().np.rollback) np.members[1].latency_ms = 1000;
        np_lobby_play(model.get());
        EXPECT_EQ(np.last("set_rollback_enabled")->ints[0], m().np.rollback);
        if (c.delay < 0) EXPECT_EQ(np.count("set_input_delay"), 0);
        else EXPECT_EQ(np.last("set_input_delay")->ints[0], c.delay);
        if (c.prediction < 0) EXPECT_EQ(np.count("set_input_prediction"), 0);
        else EXPECT_EQ(np.last("set_input_prediction")->ints[0], c.prediction);
        EXPECT_EQ(np.last("set_start_flag")->ints[0], c.start_flag);
        // The loop does not reset the status. The last row follows two refused starts, so its
        // empty text shows that np_lobby_play itself clears the old message.
        EXPECT_STREQ(m().np.status, c.status);
        // A launch that is already waiting sets the pending action to 1 at once; a start that was
        // merely requested leaves it at 0.
        EXPECT_EQ(m().pending_action, c.plays ? 1 : 0);
    }
}

// The service sees what the match needs, never this machine's paths or the player's name.
TEST_F(NetplayRoom, SettingsBlockCarriesOnlyMatchFields) {
    QuarnLauncherCSettings& s = m().settings;
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", "/home/kim/bios/gba.bin");
    std::snprintf(s.memcard_path[0], sizeof s.memcard_path[0], "%s", "/home/kim/cards/1.mcd");
    std::snprintf(s.netplay_name, sizeof s.netplay_name, "%s", "Kim");
    std::snprintf(s.identity_name, sizeof s.identity_name, "%s", "Kim Full Name");
    std::snprintf(s.Shader, sizeof s.Shader, "%s", "/home/kim/shaders/crt.glsl");
    std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", "/home/kim/patch.ips");
    std::snprintf(s.pad_guid[0], sizeof s.pad_guid[0], "%s", "0300abcd");
    // Non-zero match fields, so that a block which was simply zeroed as a whole would fail the
    // checks below.
    s.multitap = 1;
    s.multitap_analog = 1;
    s.language = 3;
    s.pad_mode[1] = 2;
    np.members = {seated(0, "Me", true, true, true), seated(1, "G", true)};
    np_lobby_play(model.get());
    // The copy examined below means something only if a block was sent, hence an assertion that
    // stops the test.
    ASSERT_EQ(np.settings_count, 1);
    const QuarnLauncherCSettings& seen = np.settings_seen;
    for (const char* text : {seen.bios_path, seen.memcard_path[0], seen.netplay_name, seen.identity_name, seen.Shader,
                             seen.rom_patch_path, seen.pad_guid[0], seen.Msu1Dir, seen.hdpack_dir})
        EXPECT_STREQ(text, "");
    EXPECT_EQ(seen.multitap, 1);
    EXPECT_EQ(seen.multitap_analog, 1);
    EXPECT_EQ(seen.language, 3);
    EXPECT_EQ(seen.pad_mode[1], 2);
    EXPECT_EQ(std::string(m().settings.bios_path), "/home/kim/bios/gba.bin") << "the model's own block is untouched";
}

// A small mod provider whose resources are scripted per feature.
struct FakeMods {
    // The callbacks are captureless lambdas used as plain function pointers, so they can reach the
    // script only through static storage. The list outlives a single test, and each test that uses
    // it assigns its own first.
    struct Res {
        std::string package, feature, label;
        bool required, ok;
    };
    static std::vector<Res> resources;
    static QuarnLauncherCModProvider provider() {
        QuarnLauncherCModProvider p{};
        p.resource_count = [](void*, const char* package, const char* feature) {
            int n = 0;
            for (const Res& r : resources) n += r.package == package && r.feature == feature;
            return n;
        };
        p.get_resource = [](void*, const char* package, const char* feature, int index, QuarnLauncherCModResource* out) {
            for (const Res& r : resources) {
                // The index drops only when package and feature both match, because the tests
                // before it short-circuit. For index 1 the first match lowers it to 0 and is
                // skipped, and the second is returned. An index past the last match ends in 0.
                if (r.package != package || r.feature != feature || index-- != 0) continue;
                std::memset(out, 'R', sizeof *out); // a provider may leave fields unterminated
                // Size plus one copies the terminator too, which the 'R' fill makes necessary.
                // Nothing checks the length, so scripted labels have to fit both label and id.
                std::memcpy(out->label, r.label.c_str(), r.label.size() + 1);
                std::memcpy(out->id, r.label.c_str(), r.label.size() + 1);
                out->required = r.required;
                out->status_ok = r.ok;
                return 1;
            }
            return 0;
        };
        return p;
    }
};
std::vector<FakeMods::Res> FakeMods::resources;

// The list holds package/feature entries separated by semicolons and split at the first slash, so
// "a/b/c" yields "b/c". Empty entries and those without a slash are dropped, and equal labels
// appear once. Optional resources are left out, but "Sound bank" is listed although its local
// status is fine. An unknown feature, or no provider, falls back to the feature id.
TEST_F(NetplayRoom, MissingFileLabels) {
    QuarnLauncherCModProvider p = FakeMods::provider();
    FakeMods::resources = {{"pkg", "hd", "Other game ROM", true, false},
                           {"pkg", "hd", "Optional pack", false, false},
                           {"pkg", "hd2", "Other game ROM", true, false},
                           {"pkg", "sfx", "Sound bank", true, true}};
    struct Case {
        const char* list;
        bool provider;
        const char* labels;
    };
    const Case cases[] = {
        {"", true, ""},
        {"pkg/hd", true, "Other game ROM"},
        {"pkg/hd;pkg/hd;;nopiece;pkg/hd2", true, "Other game ROM"},
        {"pkg/sfx;pkg/none", true, "Sound bank, none"},
        {"pkg/hd;pkg/sfx", false, "hd, sfx"},
        {"a/b/c", false, "b/c"},
    };
    for (const Case& c : cases) {
        m().mod_provider = c.provider ? &p : nullptr;
        EXPECT_EQ(lobby_files_labels(model.get(), c.list), c.labels) << c.list;
    }
}

// Unlike the label list, this one consults the local status. Of "hd,,hd2,sfx,music", hd is kept,
// the empty item is skipped, hd2 repeats a label already listed, sfx is satisfied and music is
// kept, which leaves two files.
TEST_F(NetplayRoom, LocalMissingFilesFromTheRoomsMods) {
    QuarnLauncherCModProvider p = FakeMods::provider();
    m().mod_provider = &p;
    FakeMods::resources = {{"pkg", "hd", "Other game ROM", true, false},
                           {"pkg", "hd2", "Other game ROM", true, false},
                           {"pkg", "sfx", "Sound bank", true, true},
                           {"pkg", "music", "Music pack", true, false},
                           {"pkg2", "x", "Not needed", true, false}};
    LobbyMod a{};
    std::snprintf(a.package_id, sizeof a.package_id, "%s", "pkg");
    std::snprintf(a.name, sizeof a.name, "%s", "Pack");
    a.needs_files = 1;
    std::snprintf(a.feature_ids, sizeof a.feature_ids, "%s", "hd,,hd2,sfx,music");
    LobbyMod b = a;
    std::snprintf(b.package_id, sizeof b.package_id, "%s", "pkg2");
    // The resource of pkg2 is required and not satisfied, so this flag alone keeps it out of the
    // result.
    b.needs_files = 0;
    std::snprintf(b.feature_ids, sizeof b.feature_ids, "%s", "x");
    np.lobby_mods = {a, b};
    const auto files = lobby_local_missing_files(model.get(), np.table());
    // Stops the test on a wrong size, because the lines below index the vector directly.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_STREQ(files[0].resource.label, "Other game ROM");
    EXPECT_EQ(files[0].feature_id, "hd");
    EXPECT_EQ(files[0].mod_name, "Pack");
    EXPECT_STREQ(files[1].resource.label, "Music pack");
    EXPECT_EQ(snap().local_missing_files, 2);
    // A ready guest removes the other reasons for blocking, so the text must come from this
    // player's own two files.
    np.members = {seated(0, "Me", true, true, true), seated(1, "G", true)};
    const LobbySnapshot s = snap();
    EXPECT_STREQ(np_play_block_reason(&s), "Select the files this lobby's mods need first");
    // Without the slot the room's mods cannot be read, and the result is an empty list.
    np.null_slot("get_lobby_mod");
    EXPECT_TRUE(lobby_local_missing_files(model.get(), np.table()).empty());
}

} // namespace
