// The netplay call table's layout and the sealing of what the service writes.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_netplay.h"


namespace {

// A service built against the table reaches each slot by position: a slot out of place calls
// the wrong function. Nulling slot n by number must clear exactly the named member.
TEST(NetplayTable, SlotNumbersMatchTheMembers) {
    struct Case {
        int slot;
        const char* name;
        bool (*is_null)(const QuarnLauncherCNetplayCallbacks&);
    };
    const Case cases[] = {
        {1, "lobby_server_url", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.lobby_server_url; }},
        {14, "join_lobby", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.join_lobby; }},
        {23, "set_start_flag", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.set_start_flag; }},
        {36, "room_max_players", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.room_max_players; }},
        {53, "link_kind_available", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.link_kind_available; }},
        {76, "spectator_first_slot", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.spectator_first_slot; }},
        {98, "report_message", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.report_message; }},
        {118, "accept_launch_file", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.accept_launch_file; }},
        {120, "first_visit_a", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.first_visit_a; }},
        {124, "first_visit_b", [](const QuarnLauncherCNetplayCallbacks& t) { return !t.first_visit_b; }},
    };
    for (const Case& c : cases) {
        FakeNetplay np;
        EXPECT_EQ(FakeNetplay::slot_number(c.name), c.slot) << c.name;
        EXPECT_FALSE(c.is_null(*np.table())) << c.name;
        np.null_slot(c.slot);
        EXPECT_TRUE(c.is_null(*np.table())) << c.name;
        EXPECT_FALSE(np.slot_set(c.slot));
        EXPECT_EQ(np.table()->user, &np) << "the user data is not a slot";
    }
    int unused = 0;
    for (int s = 1; s <= QUARN_NETPLAY_SLOT_COUNT; ++s) unused += FakeNetplay::slot_name(s)[0] == 0;
    EXPECT_EQ(unused, 19);
}

// A hostile service fills every byte: after the getter every text field ends inside itself.
TEST(NetplayTable, GetterSealsUnterminatedTexts) {
    FakeNetplay np;
    np.garbage = 'Z';
    np.unterminated = true;
    np.members.push_back(FakeNetplay::member(0, "Host"));
    np.lobby_chat.push_back(FakeNetplay::chat("Peer", "hi", 1));
    LobbyMember m;
    ASSERT_EQ(quarn_netplay_get(np.table(), np.table()->get_member, 0, &m), 1);
    EXPECT_EQ(std::strlen(m.name), sizeof m.name - 1);
    EXPECT_EQ(std::strncmp(m.name, "Host", 4), 0);
    EXPECT_EQ(std::strlen(m.missing_files), sizeof m.missing_files - 1);
    EXPECT_EQ(std::strlen(m.country), sizeof m.country - 1);
    ChatMessage c;
    ASSERT_EQ(quarn_netplay_get(np.table(), np.table()->lobby_chat_get, 0, &c), 1);
    EXPECT_EQ(std::strlen(c.text), sizeof c.text - 1);
    EXPECT_EQ(std::strlen(c.sender_account), sizeof c.sender_account - 1);
}

// A missing table or slot leaves a zeroed record, not what the caller had in it.
TEST(NetplayTable, GetterWithoutSlotZeroesTheRecord) {
    FakeNetplay np;
    np.lobbies.push_back(FakeNetplay::lobby("lan:1.2.3.4:7777", "Room"));
    LobbyInfo l;
    std::memset(&l, 'Q', sizeof l);
    EXPECT_EQ(quarn_netplay_get<LobbyInfo>(nullptr, nullptr, 0, &l), 0);
    EXPECT_EQ(l.address[0], 0);
    np.null_slot("get_lobby");
    std::memset(&l, 'Q', sizeof l);
    EXPECT_EQ(quarn_netplay_get(np.table(), np.table()->get_lobby, 0, &l), 0);
    EXPECT_EQ(l.players, 0);
    np.restore_slots();
    EXPECT_EQ(quarn_netplay_get(np.table(), np.table()->get_lobby, 0, &l), 1);
    EXPECT_STREQ(l.address, "lan:1.2.3.4:7777");
    EXPECT_EQ(quarn_netplay_get(np.table(), np.table()->get_lobby, 1, &l), 0) << "past the list";
    EXPECT_EQ(np.count("get_lobby"), 2);
}

} // namespace
