// The netplay session helpers against the fake service: error codes, local addresses, the
// block list, connecting, launching, the network-settings file and what the model asks the
// service at start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/netplay/dormant/quarn_moderation.h"

using namespace tolvane::launcher;

namespace {

// Each test gets its own temporary folder, fake service, game descriptor and settings, and builds
// a model from them with init(). What the model should see at start must be set before init();
// what only a later helper call should see is scripted after it. The helpers then run straight on
// the model, and the tests read the result from its fields and from the calls the fake recorded.
class NetplaySession : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        game = gba_game("np_rom.cfg");
        game.netplay_enabled = 1;
        game.netplay = np.table();
    }
    // Replaces the model, so a reference from an earlier init() in the same test dangles
    // afterwards. Loops over cases rely on this to start each case with fresh model fields.
    LauncherModel& init() {
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &game, nullptr);
        return *model;
    }
    // The media checks pass as for a verified ROM.
    void can_launch(LauncherModel& m) {
        // Sets by hand the fields that let launcher_model_can_launch answer 1, so that a launch
        // test needs no real ROM or BIOS file.
        m.media_selected = 1;
        std::snprintf(m.media_size, sizeof m.media_size, "%s", "16 MiB");
        m.bios_uses = 0;
        m.job_running = 0;
        // An ASSERT in a helper only leaves the helper. When it fails the test is marked failed,
        // but the caller still runs on.
        ASSERT_EQ(launcher_model_can_launch(&m), 1);
    }
    // Members are destroyed in reverse order, so the model goes first, while the descriptor, the
    // settings and the fake behind the table still exist. Keep the model last.
    FakeNetplay np;
    QuarnLauncherCGame game{};
    QuarnLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
};

// Each case puts one code into the service's last_error and checks what np_ingest_last_error makes
// of it. Most codes end in the status line; the two rejected-name codes leave it empty and put
// their text in a field of their own.
TEST_F(NetplaySession, ErrorCodesBecomeMessages) {
    struct Case {
        const char* code;
        std::function<void(FakeNetplay&)> script;
        const char* status; // null: the status line stays empty
        std::function<void(const LauncherModel&)> check;
    };
    // Codes that appear more than once differ in what else the service answers. For
    // relay_unavailable, a relay_forced answer of 1 gives the "no connection to you yet" text,
    // while no scripted answer and a missing slot both give the port text. For cooldown, an empty
    // note counts the same as none.
    const Case cases[] = {
        {"need_players", nullptr, "Need two players before starting.", nullptr},
        {"missing_endpoints", nullptr, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.", nullptr},
        {"relay_unavailable", [](FakeNetplay& f) { f.results["relay_forced"] = 1; },
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
         "and remove any spectators.",
         nullptr},
        {"relay_unavailable", nullptr,
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
         "forwarding/UPnP and remove any spectators.",
         nullptr},
        {"relay_unavailable", [](FakeNetplay& f) { f.null_slot("relay_forced"); },
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
         "forwarding/UPnP and remove any spectators.",
         nullptr},
        {"host_slot_fixed", nullptr, "Host stays in seat 1. Rearrange guests among the other seats.", nullptr},
        {"mod_offer_too_large", nullptr, "Too many mods installed to announce to the lobby. Remove some and try again.", nullptr},
        {"cooldown", nullptr, "Matchmaking: Cooldown For Declining", nullptr},
        {"cooldown", [](FakeNetplay& f) { f.texts["matchmaking_note"] = "wait 5 minutes"; }, "Matchmaking: wait 5 minutes", nullptr},
        {"cooldown", [](FakeNetplay& f) { f.texts["matchmaking_note"] = ""; }, "Matchmaking: Cooldown For Declining", nullptr},
        {"no_such_code", nullptr, "Lobby error: no_such_code", nullptr},
        {"Need_Players", nullptr, "Lobby error: Need_Players", nullptr}, // compared exactly
        {"name_rejected", nullptr, nullptr,
         [](const LauncherModel& m) {
             EXPECT_STREQ(m.np.name_error, "That name can't be used. Please pick another one.");
             // The loop stores "Kim" before init(), so an empty name here shows that the rejected
             // name was really dropped and not just that none was set.
             EXPECT_STREQ(m.settings.netplay_name, "");
             EXPECT_TRUE(m.np.name_prompt_open && m.np.name_prompted);
         }},
        {"lobby_name_rejected", nullptr, nullptr,
         [](const LauncherModel& m) {
             EXPECT_STREQ(m.np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
             EXPECT_TRUE(m.np.host_open);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A slot nulled by one case would otherwise stay null for the next ones: the case that
        // removes relay_forced is followed by others that expect a full table.
        np.restore_slots();
        np.results.clear();
        np.texts.clear();
        np.clear_calls();
        std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "%s", "Kim");
        LauncherModel& m = init();
        // Runs after init(), so a script changes only what the ingest sees. A nullptr in the table
        // makes an empty std::function, which tests false and is skipped.
        if (c.script) c.script(np);
        np.texts["last_error"] = c.code;
        np_ingest_last_error(&m, np.table());
        // The calls were cleared before init(), so this count covers the start as well: the code
        // is cleared once, by the ingest, also when it is unknown.
        EXPECT_EQ(np.count("clear_error"), 1);
        EXPECT_STREQ(m.np.status, c.status ? c.status : "");
        if (c.check) c.check(m);
    }
}

// Null and empty both mean that there is no error. In neither case may clear_error be called or
// the status line be written.
TEST_F(NetplaySession, NoErrorCodeTouchesNothing) {
    LauncherModel& m = init();
    np_ingest_last_error(&m, np.table()); // null code
    np.texts["last_error"] = "";
    np_ingest_last_error(&m, np.table());
    EXPECT_EQ(np.count("clear_error"), 0);
    EXPECT_STREQ(m.np.status, "");
    // An unterminated code from the service is read within its bounds.
    np.texts["last_error"] = std::string(4000, 'x');
    np_ingest_last_error(&m, np.table());
    // rfind with position 0 can match only at the start, so this is a prefix test. The tail is
    // left open because the 4000 characters are cut to the size of the status field.
    EXPECT_EQ(std::string(m.np.status).rfind("Lobby error: xxx", 0), 0u);
    EXPECT_LT(std::strlen(m.np.status), sizeof m.np.status);
}

// np_refresh_host_ip builds the address list, picks the host address and updates the preferred
// one. The fallback slot is scripted only with cases that have no address of their own.
TEST_F(NetplaySession, LocalAddressList) {
    using FN = FakeNetplay;
    struct Case {
        const char* name;
        std::vector<LocalAddress> addresses;
        const char* preferred;
        bool fallback_slot;
        const char* fallback;
        int count;
        const char* host;
        // Null where the expected count is 0, since the label check is skipped then.
        const char* first_label;
    };
    std::vector<LocalAddress> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(FN::address("10.0.0." + std::to_string(i)));
    const Case cases[] = {
        {"same address twice is listed once", {FN::address("10.0.0.5", "eth0"), FN::address("10.0.0.5", "wifi"), FN::address("10.0.0.6")},
         "", true, nullptr, 2, "10.0.0.5", "eth0"},
        {"empty addresses are skipped", {FN::address(""), FN::address("192.168.1.2")}, "", true, nullptr, 1, "192.168.1.2", ""},
        {"preferred address still present is kept", {FN::address("10.0.0.1"), FN::address("10.0.0.2")}, "10.0.0.2", true,
         nullptr, 2, "10.0.0.2", ""},
        {"preferred address gone: the first replaces it", {FN::address("10.0.0.1"), FN::address("10.0.0.2")}, "172.16.0.9",
         true, nullptr, 2, "10.0.0.1", ""},
        {"nine addresses: eight listed", nine, "", true, nullptr, 8, "10.0.0.0", ""},
        {"none, fallback answers", {}, "", true, "10.1.1.1", 1, "10.1.1.1", "Local network"},
        {"none, fallback answers nothing", {}, "", true, nullptr, 0, "Unavailable", nullptr},
        {"none, no fallback slot", {}, "", false, "10.1.1.1", 0, "Unavailable", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.restore_slots();
        np.texts.clear();
        np.clear_calls();
        LauncherModel& m = init();
        np.local_addresses = c.addresses;
        std::snprintf(m.np.preferred_address, sizeof m.np.preferred_address, "%s", c.preferred);
        if (c.fallback) np.texts["local_address_fallback"] = c.fallback;
        if (!c.fallback_slot) np.null_slot("local_address_fallback");
        np_refresh_host_ip(&m);
        EXPECT_EQ(m.np.local_address_count, c.count);
        EXPECT_STREQ(m.np.host_address, c.host);
        if (c.count > 0) {
            EXPECT_STREQ(m.np.preferred_address, c.host);
            EXPECT_STREQ(m.np.local_addresses[0].label, c.first_label);
        }
        EXPECT_LE(np.count("get_local_address"), 8) << "a ninth address is never asked for";
    }
}

TEST_F(NetplaySession, LocalAddressesFromAHostileService) {
    LauncherModel& m = init();
    np.garbage = 'A';
    np.unterminated = true;
    np.local_addresses = {FakeNetplay::address("10.0.0.1", "lan")};
    np.texts["local_address_fallback"] = "10.9.9.9";
    np_refresh_host_ip(&m);
    ASSERT_GE(m.np.local_address_count, 1);
    // 63 characters show that the overlong text was cut with room left for the terminator, which
    // the service did not supply. The ASSERT before it keeps entry 0 from being read when the list
    // is empty.
    EXPECT_EQ(std::strlen(m.np.local_addresses[0].address), 63u);
    EXPECT_EQ(std::strlen(m.np.local_addresses[0].label), 63u);
    EXPECT_LT(std::strlen(m.np.host_address), sizeof m.np.host_address);
}

class NetplayBlocks : public NetplaySession {
protected:
    // Returns the list text of each set_blocked_accounts call, oldest first. The tests below do
    // not clear the calls in between, so their expected vectors grow with every send.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& c : np.calls)
            if (c.slot == "set_blocked_accounts") out.push_back(c.texts.at(0));
        return out;
    }
};

// np_push_blocks may be called at any time and decides itself whether to send. It needs a
// connection, and then either a list that differs from the last one sent or a connection that is
// new.
TEST_F(NetplayBlocks, SentOnChangeAndAfterEveryConnection) {
    LauncherModel& m = init();
    quarn_moderation_set(&m.np.moderation, "acct1", "One", 2);
    quarn_moderation_set(&m.np.moderation, "acct2", "Two", 1); // ignored only: not sent
    np_push_blocks(&m);
    EXPECT_TRUE(sent().empty()) << "nothing goes out without a connection";
    np.results["is_connected"] = 1;
    np_push_blocks(&m);
    np_push_blocks(&m);
    EXPECT_EQ(sent(), std::vector<std::string>({"acct1"})) << "unchanged lists are not sent again";
    quarn_moderation_set(&m.np.moderation, "acct3", "Three", 2);
    np_push_blocks(&m);
    // The message is the whole list again, joined with ';' in the order of adding, and not just
    // the new account. acct2 has level 1 and stays out.
    EXPECT_EQ(sent().back(), "acct1;acct3");
    np.results["is_connected"] = 0;
    // Sends nothing, but it is the call in which the model can notice that the connection is gone.
    // Changing the fake's answer alone tells the model nothing.
    np_push_blocks(&m);
    np.results["is_connected"] = 1;
    np_push_blocks(&m);
    EXPECT_EQ(sent(), std::vector<std::string>({"acct1", "acct1;acct3", "acct1;acct3"}))
        << "a new connection gets the list again, unchanged or not";
}

// The list and what went out of it belong to the model: another one sends its own list on
// its connection, even when the first has just sent one.
TEST_F(NetplayBlocks, EachModelSendsItsOwnList) {
    LauncherModel& m = init();
    quarn_moderation_set(&m.np.moderation, "acct1", "One", 2);
    np.results["is_connected"] = 1;
    np_push_blocks(&m);
    const auto other = std::make_unique<LauncherModel>();
    launcher_model_init(other.get(), &settings, &game, nullptr);
    np_push_blocks(other.get());
    np_push_blocks(&m);
    // The second model has blocked nobody and still sends its empty list, as its first on this
    // connection. The last push adds nothing, because the first model's list is unchanged since
    // its own send.
    EXPECT_EQ(sent(), std::vector<std::string>({"acct1", ""}));
}

TEST_F(NetplayBlocks, AFullListArrivesWhole) {
    LauncherModel& m = init();
    std::string expected;
    for (int i = 0; i < QUARN_MODERATION_MAX; ++i) {
        char id[40];
        // 39 digits padded with zeros fill the 40-byte buffer together with the terminator. Each
        // id is distinct, so no entry replaces another and the list reaches QUARN_MODERATION_MAX.
        std::snprintf(id, sizeof id, "%039d", i);
        quarn_moderation_set(&m.np.moderation, id, "x", 2);
        expected += (i ? ";" : "") + std::string(id);
    }
    ASSERT_EQ(quarn_moderation_count(&m.np.moderation), QUARN_MODERATION_MAX);
    np.results["is_connected"] = 1;
    np_push_blocks(&m);
    ASSERT_EQ(sent().size(), 1u);
    // The full text is 39 characters per id plus one ';' between neighbours. Comparing the lengths
    // first makes a cut list show up as two numbers before the long texts are compared.
    EXPECT_EQ(sent()[0].size(), expected.size());
    EXPECT_EQ(sent()[0], expected);
}

// The list is asked for in every state, even before the connection stands. Only a new connection
// attempt depends on the state, and set_player_name is called only when there is a name to give.
TEST_F(NetplaySession, ConnectAndList) {
    struct Case {
        const char* name;
        int connected, connecting;
        const char* player;
        int connects;
        const char* status;
    };
    const Case cases[] = {
        {"offline: connects", 0, 0, "Kim", 1, "Connecting to lobby server\xE2\x80\xA6"},
        {"already connecting: no second attempt", 0, 1, "Kim", 0, "Connecting to lobby server\xE2\x80\xA6"},
        {"connected: lists only", 1, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.clear_calls();
        std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "%s", c.player);
        LauncherModel& m = init();
        np.results["is_connected"] = c.connected;
        // Both answers are written for every case, so none is left over from the case before.
        np.results["is_connecting"] = c.connecting;
        np_connect_and_list(&m);
        EXPECT_EQ(np.count("connect"), c.connects);
        EXPECT_EQ(np.count("refresh_lobbies"), 1);
        EXPECT_EQ(np.count("set_player_name"), c.player[0] ? 1 : 0);
        EXPECT_TRUE(m.np.list_requested);
        EXPECT_STREQ(m.np.status, c.status);
    }
}

// A nonzero answer from join_queue is a refusal. The service's note, when there is one, takes the
// place of the fixed text, and a null queue name reaches the service as an empty string.
TEST_F(NetplaySession, AutomatchQueue) {
    LauncherModel& m = init();
    np.results["join_queue"] = 1;
    np_automatch_queue(&m, "ranked");
    EXPECT_STREQ(m.np.status, "Could not join the automatch queue.");
    EXPECT_EQ(np.last("join_queue")->texts[0], "ranked");
    np.texts["matchmaking_note"] = "Queue closed until 18:00";
    np_automatch_queue(&m, nullptr);
    EXPECT_STREQ(m.np.status, "Queue closed until 18:00");
    EXPECT_EQ(np.last("join_queue")->texts[0], "");
    np.results["join_queue"] = 0;
    np_automatch_queue(&m, "");
    // The note is still scripted at this point, so the empty status shows that a successful join
    // ignores it and also wipes the message of the earlier refusal.
    EXPECT_STREQ(m.np.status, "");
}

// A record starts the game only if it is active, the media checks pass and its contents are
// usable. The refusals here also take the record from the service, so the same one is not offered
// again.
TEST_F(NetplaySession, TryLaunch) {
    struct Case {
        const char* name;
        bool media_ok;
        int32_t active, player;
        bool garbage;
        bool plays;
        int taken;
        const char* status;
    };
    const Case cases[] = {
        {"a waiting record starts the game", true, 1, 1, false, true, 1, ""},
        {"no record waiting: silent", true, 0, 0, false, false, 0, ""},
        {"no verified ROM: refused and taken", false, 1, 0, false, false, 1, "Cannot start: select your ROM first."},
        {"a seat past the room: refused", true, 1, 8, false, false, 1,
         "Cannot start: the match record from the lobby is not usable."},
        {"a negative seat: refused", true, 1, -1, false, false, 1,
         "Cannot start: the match record from the lobby is not usable."},
        {"a record full of garbage: refused", true, 1, 0, true, false, 1,
         "Cannot start: the match record from the lobby is not usable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.clear_calls();
        LauncherModel& m = init();
        if (c.media_ok) can_launch(m);
        np.launch = NetplayLaunchRecord{};
        np.launch.active = c.active;
        np.launch.player_index = c.player;
        // A marker inside the payload, so that the memcmp below also notices when only the leading
        // fields are handed over.
        np.launch.data[7] = 0x5A;
        np.garbage = c.garbage ? 0x41 : 0;
        np_try_launch(&m);
        EXPECT_EQ(m.pending_action, c.plays ? 1 : 0);
        EXPECT_EQ(np.count("launch_taken"), c.taken);
        EXPECT_STREQ(m.np.status, c.status);
        NetplayLaunchRecord kept;
        // The settings keep the record as raw bytes. Copying it into a real record avoids reading
        // it through a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(&kept, m.settings.netplay_launch, sizeof kept);
        if (c.plays) {
            EXPECT_EQ(std::memcmp(&kept, &np.launch, sizeof kept), 0);
            // The record counts players from 0 and the seat from 1, so player_index 1 is seat 2.
            // Without an accepted record the seat is 1, as checked in the other branch.
            EXPECT_EQ(launcher_netplay_local_seat(&m), c.player + 1);
        } else {
            EXPECT_EQ(kept.active, 0) << "nothing is handed to the entry point";
            EXPECT_EQ(launcher_netplay_local_seat(&m), 1);
        }
    }
}

TEST_F(NetplaySession, TryLaunchWithModsThatFail) {
    // Static so that the lambda below can use it without a capture. Only lambdas without captures
    // convert to the plain function pointers of the provider. It also keeps the returned c_str()
    // valid after the callback returns.
    static std::string error;
    QuarnLauncherCModProvider provider{};
    provider.commit_netplay = [](void*, const char*) { return 0; };
    provider.last_error = [](void*) { return error.c_str(); };
    for (const char* why : {"missing feature pack", ""}) {
        SCOPED_TRACE(why);
        np.clear_calls();
        LauncherModel& m = init();
        can_launch(m);
        m.mod_provider = &provider;
        error = why;
        np.launch.active = 1;
        np.launch.player_index = 0;
        np_try_launch(&m);
        EXPECT_EQ(m.pending_action, 0);
        // Unlike the refusals in TryLaunch, a failed mod commit (answer 0) leaves the record with
        // the service.
        EXPECT_EQ(np.count("launch_taken"), 0);
        EXPECT_EQ(std::string(m.np.status),
                  std::string("Cannot start: ") + (why[0] ? why : "this lobby's mods could not be applied on this machine."));
    }
}

TEST_F(NetplaySession, NetworkSettingsFile) {
    LauncherModel& m = init();
    std::snprintf(m.np.server_url, sizeof m.np.server_url, "%s", "wss://lobby.example/v1");
    std::snprintf(m.np.host_address, sizeof m.np.host_address, "%s", "10.0.0.3");
    std::snprintf(m.np.host_port, sizeof m.np.host_port, "%s", "7790");
    np_save_network_settings(&m);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "saves" / "netplay"));
    EXPECT_EQ(read_text(dir / kNetworkSettingsPath),
              "lobby_url=wss://lobby.example/v1\npreferred_ip=10.0.0.3\npreferred_port=7790\n");
    std::snprintf(m.np.preferred_address, sizeof m.np.preferred_address, "%s", "192.168.0.4");
    np_save_network_settings(&m);
    EXPECT_EQ(read_text(dir / kNetworkSettingsPath),
              "lobby_url=wss://lobby.example/v1\npreferred_ip=192.168.0.4\npreferred_port=7790\n");

    struct Case {
        const char* name;
        std::string file;
        const char* url;
        const char* ip;
        const char* port;
    };
    const Case cases[] = {
        {"all three", "lobby_url=https://a\npreferred_ip=10.1.1.1\npreferred_port=9000\n", "https://a", "10.1.1.1", "9000"},
        {"CRLF lines", "lobby_url=https://b\r\npreferred_port=9001\r\n", "https://b", "Detecting...", "9001"},
        {"empty values keep the fields", "lobby_url=\npreferred_ip=\npreferred_port=\n", "url0", "Detecting...", "7777"},
        {"unknown keys and lines without '=' are skipped", "junk\nLOBBY_URL=x\nother=1\n", "url0", "Detecting...", "7777"},
        {"a long address is cut to its field", "preferred_ip=" + std::string(200, '9') + "\n", "url0",
         "999999999999999999999999999999999999999999999999999999999999999", "7777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherModel& r = init();
        // A known starting value, so that a case expecting "url0" proves the field was left alone.
        std::snprintf(r.np.server_url, sizeof r.np.server_url, "%s", "url0");
        // Opening for writing does not create folders; saves/netplay exists because of the save
        // above. Binary mode keeps the "\r\n" of the CRLF case as written on every platform.
        FILE* f = std::fopen((dir / kNetworkSettingsPath).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(c.file.c_str(), f);
        std::fclose(f);
        // The file is read only by this call, not by init(): port 9001 from the CRLF case is still
        // on disk when the next model starts, yet that case expects 7777.
        np_read_network_settings(&r);
        EXPECT_STREQ(r.np.server_url, c.url);
        EXPECT_STREQ(r.np.host_address, c.ip);
        EXPECT_STREQ(r.np.host_port, c.port);
    }
    std::filesystem::remove(dir / kNetworkSettingsPath);
    LauncherModel& r = init();
    np_read_network_settings(&r);
    EXPECT_STREQ(r.np.host_port, "7777") << "a missing file leaves the defaults";
}

// Here the answers are scripted before init(), because the start itself is under test. Each setup
// changes the fake, the descriptor or the settings, and each check looks at the finished model.
TEST_F(NetplaySession, InitAsksTheService) {
    struct Case {
        const char* name;
        std::function<void(FakeNetplay&, QuarnLauncherCGame&, QuarnLauncherCSettings&)> setup;
        std::function<void(const LauncherModel&, const FakeNetplay&)> check;
    };
    const Case cases[] = {
        {"saved name fills an empty name, with the lobby name and URL",
         [](FakeNetplay& f, auto&, auto&) {
             f.texts["saved_player_name"] = "Robin";
             f.texts["lobby_server_url"] = "https://lobby.example";
         },
         [](const LauncherModel& m, const FakeNetplay&) {
             EXPECT_STREQ(m.settings.netplay_name, "Robin");
             EXPECT_STREQ(m.np.player_name, "Robin");
             // Derived from the player name, not supplied by the service: "Robin" gives "Robin's
             // Lobby".
             EXPECT_STREQ(m.np.lobby_name, "Robin's Lobby");
             EXPECT_STREQ(m.np.server_url, "https://lobby.example");
             EXPECT_EQ(m.np.input_delay, 6);
             EXPECT_EQ(m.np.input_prediction, 10);
         }},
        {"a typed name wins over the saved one",
         [](FakeNetplay& f, auto&, auto& s) {
             f.texts["saved_player_name"] = "Robin";
             std::snprintf(s.netplay_name, sizeof s.netplay_name, "%s", "Kim");
         },
         [](const LauncherModel& m, const FakeNetplay&) { EXPECT_STREQ(m.settings.netplay_name, "Kim"); }},
        {"an oversized saved name is cut to the field",
         [](FakeNetplay& f, auto&, auto&) { f.texts["saved_player_name"] = std::string(300, 'n'); },
         [](const LauncherModel& m, const FakeNetplay&) { EXPECT_EQ(std::strlen(m.settings.netplay_name), 63u); }},
        {"service room size 4", [](FakeNetplay& f, auto&, auto&) { f.results["max_players_for"] = 4; },
         [](const LauncherModel& m, const FakeNetplay& f) {
             EXPECT_EQ(m.np.max_players, 4);
             // The room size goes both ways: the model takes it from max_players_for and reports
             // it back with set_max_players. The answer to that second call is the rollback
             // default, where 0 switches it off and a negative value changes nothing.
             EXPECT_EQ(f.last("set_max_players")->ints[0], 4);
             EXPECT_EQ(m.np.rollback, 1) << "negative answer: rollback stays on";
         }},
        {"service room size 12 is capped", [](FakeNetplay& f, auto&, auto&) { f.results["max_players_for"] = 12; },
         [](const LauncherModel& m, const FakeNetplay&) { EXPECT_EQ(m.np.max_players, 8); }},
        {"service room size 1: the player count rule", [](FakeNetplay& f, auto&, auto&) { f.results["max_players_for"] = 1; },
         [](const LauncherModel& m, const FakeNetplay&) { EXPECT_EQ(m.np.max_players, 2); }},
        {"rollback default off for that size", [](FakeNetplay& f, auto&, auto&) { f.results["set_max_players"] = 0; },
         [](const LauncherModel& m, const FakeNetplay&) { EXPECT_EQ(m.np.rollback, 0); }},
        {"opening on the netplay page inside a room",
         [](FakeNetplay& f, auto& g, auto&) {
             g.open_on_netplay = 1;
             g.netplay_room_address = "10.0.0.8:7777";
             f.results["in_lobby"] = 1;
             f.results["rollback_enabled"] = 0;
             f.results["input_delay"] = 1;
         },
         [](const LauncherModel& m, const FakeNetplay&) {
             // The start opens the browser page even though the service already reports a room.
             // Moving on to the room page, view 7, is the work of np_follow_room.
             EXPECT_EQ(m.view, 3u);
             EXPECT_TRUE(m.np.list_requested);
             EXPECT_STREQ(m.np.room_address, "10.0.0.8:7777");
             EXPECT_TRUE(m.np.room_is_lan);
             EXPECT_EQ(m.np.rollback, 0);
             // The delay is replaced by the default and not raised to the lower limit: 1 becomes
             // 6, not 2.
             EXPECT_EQ(m.np.input_delay, 6) << "a delay below 2 becomes 6";
         }},
        {"netplay switched off: the table is not asked",
         [](FakeNetplay& f, auto& g, auto&) {
             g.netplay_enabled = 0;
             f.texts["saved_player_name"] = "Robin";
         },
         [](const LauncherModel& m, const FakeNetplay& f) {
             EXPECT_TRUE(f.calls.empty());
             EXPECT_STREQ(m.settings.netplay_name, "");
             EXPECT_FALSE(m.netplay_offered);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        np.restore_slots();
        np.results.clear();
        np.texts.clear();
        np.clear_calls();
        // The descriptor and the settings are rebuilt for each case, since setups write to them.
        // Otherwise open_on_netplay or a typed name would carry over into the next case.
        game = gba_game("np_rom.cfg");
        game.netplay_enabled = 1;
        game.netplay = np.table();
        settings = QuarnLauncherCSettings{};
        c.setup(np, game, settings);
        c.check(init(), np);
    }
}

// np_follow_room moves between the browser (view 3) and the room page (view 7) according to
// in_lobby, and leaves other pages alone.
TEST_F(NetplaySession, ShellFollowsTheRoom) {
    LauncherModel& m = init();
    launcher_model_set_view(&m, 3);
    np.results["in_lobby"] = 1;
    np_follow_room(&m);
    EXPECT_EQ(m.view, 7u);
    // Filled in by hand so that leaving the room has something to reset. Clearing list_requested
    // is what lets the browser ask for a fresh list when it is shown again.
    m.np.room_is_lan = 1;
    m.np.room_max_players = 4;
    m.np.list_requested = 1;
    np.results["in_lobby"] = 0;
    np_follow_room(&m);
    EXPECT_EQ(m.view, 3u);
    EXPECT_FALSE(m.np.room_is_lan || m.np.room_max_players || m.np.list_requested);
    // Without the room query a LAN room is followed by its own flag.
    np.null_slot("in_lobby");
    m.np.room_is_lan = 1;
    np_follow_room(&m);
    EXPECT_EQ(m.view, 7u);
    // Other pages are not taken over.
    launcher_model_set_view(&m, 1);
    np_follow_room(&m);
    EXPECT_EQ(m.view, 1u);
}

TEST_F(NetplaySession, WithoutATableNothingHappens) {
    game.netplay = nullptr;
    LauncherModel& m = init();
    // A copy taken after init() and compared at the end, so that a change to any field by one of
    // the helpers is caught without naming the fields.
    const LauncherModel before = m;
    np_refresh_host_ip(&m);
    np_connect_and_list(&m);
    np_automatch_queue(&m, "q");
    np_try_launch(&m);
    np_push_blocks(&m);
    np_follow_room(&m);
    np_save_network_settings(&m);
    np_ingest_last_error(&m, nullptr);
    np_lobby_play(&m);
    EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0);
    // The save must stop before it creates its folder, not just before it writes the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "saves"));
    EXPECT_TRUE(np.calls.empty());
    EXPECT_STREQ(np_effective_name(nullptr), "");
    EXPECT_EQ(np_local_memcard_has_card(&m), -1);
}

// The account name wins only with sign_in_state 2 and a text that is not empty. State 1 is not
// enough, and an empty account name falls back to the typed one.
TEST_F(NetplaySession, EffectiveName) {
    std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "%s", "Typed");
    LauncherModel& m = init();
    EXPECT_STREQ(np_effective_name(&m), "Typed");
    np.texts["account_name"] = "Signed In";
    np.results["sign_in_state"] = 1;
    EXPECT_STREQ(np_effective_name(&m), "Typed");
    np.results["sign_in_state"] = 2;
    EXPECT_STREQ(np_effective_name(&m), "Signed In");
    np.texts["account_name"] = "";
    EXPECT_STREQ(np_effective_name(&m), "Typed");
}

// Every helper against random null slots, error codes and garbage records: no crash, every
// text the model keeps stays terminated.
TEST_F(NetplaySession, ChaosService) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        np.results.clear();
        np.texts.clear();
        // The old answers and texts are cleared first, so that what a seed produces does not
        // depend on the seeds before it, and a failing seed can be looked at by itself.
        np.chaos(seed);
        LauncherModel& m = init();
        can_launch(m);
        np_refresh_host_ip(&m);
        np_connect_and_list(&m);
        np_ingest_last_error(&m, np.table());
        np_automatch_queue(&m, "q");
        LobbySnapshot s;
        np_lobby_snapshot(&m, np.table(), &s);
        // These limits have to hold whatever the service answers, because they are the sizes that
        // code working on the snapshot relies on.
        EXPECT_GE(s.seat_count, 2);
        EXPECT_LE(s.seat_count, 8);
        EXPECT_LE(s.spectator_capacity, 4);
        // The reason itself is not checked, as it depends on the random answers. The call only has
        // to cope with any snapshot.
        np_play_block_reason(&s);
        np_lobby_play(&m);
        np_try_launch(&m);
        np_follow_room(&m);
        EXPECT_LT(std::strlen(m.np.status), sizeof m.np.status);
        EXPECT_LT(std::strlen(m.np.host_address), sizeof m.np.host_address);
        EXPECT_LE(m.np.local_address_count, 8);
        EXPECT_LT(launcher_netplay_local_seat(&m), 9);
        np.clear_calls();
    }
}

} // namespace
