/*
 * Fills a callback table with lambdas that note calls by slot name and answer from the maps, lists
 * and flags a test scripted in the FakeNetplay object. They reach that object through the table's
 * user pointer, so it must stay at its address while the table is in use. Macros cover the common
 * shapes, and install writes the irregular ones by hand, then keeps a full copy from which cleared
 * slots are restored. A slot's name keys its scripted answer and its recorded calls, and the
 * name's position gives the slot's place in the table. chaos scripts the object at random from a
 * seed.
 */
#include "fake_netplay.h"

#include <algorithm>
#include <climits>
#include <cstdio>


namespace {

// The order is the order of the pointers in the table, counted from 1: "lobby_server_url" is slot
// 1 and "connect" slot 3. An empty string keeps the place of a slot without a name, so removing
// one would shift every slot after it. The list must be as long as the count, because entries left
// out at the end would be null pointers, which slot_number compares with.
const char* const kSlotNames[QUARN_NETPLAY_SLOT_COUNT] = {
    "lobby_server_url", "set_lobby_server_url", "connect", "is_connected", "poll", "set_player_name",
    "saved_player_name", "refresh_lobbies", "lobby_count", "get_lobby", "local_address_fallback", "public_address",
    "create_lobby", "join_lobby", "leave_lobby", "in_lobby", "is_host", "member_count",
    "get_member", "move_member", "", "", "set_start_flag", "start_match",
    "launch_ready", "launch_taken", "get_launch", "get_local_address", "kick_member", "last_error",
    "clear_error", "input_delay", "set_input_delay", "manual_delay", "", "room_max_players",
    "manual_prediction", "", "rollback_enabled", "set_rollback_enabled", "input_prediction", "set_input_prediction",
    "multitap_analog", "set_multitap_analog", "is_connecting", "", "", "",
    "", "", "", "", "link_kind_available", "lobby_kind",
    "set_lobby_kind", "", "lobby_mod_count", "get_lobby_mod", "start_query", "",
    "", "", "", "request_seat", "request_swap", "pending_swap",
    "answer_swap", "swap_state", "swap_tick", "spectators_allowed", "set_spectators_allowed", "spectators_enabled",
    "spectator_capacity", "", "", "spectator_first_slot", "offer_memory_card", "guest_cards_allowed",
    "set_guest_cards_allowed", "lobby_chat_send", "lobby_chat_count", "lobby_chat_get", "host_can_spectate", "online_count",
    "get_online_player", "server_chat_send", "server_chat_count", "server_chat_get", "name_rejected", "sign_in_offered",
    "start_sign_in", "sign_in_state", "account_name", "account_handle", "sign_in_error", "sign_out",
    "display_name_rejected", "report_message", "set_blocked_accounts", "set_browse_mode", "automatch_offered", "queue_count",
    "get_queue", "join_queue", "leave_queue", "automatch_state", "queue_seconds", "queue_waiting",
    "get_match_offer", "answer_match_offer", "matchmaking_note", "connection_type_count", "connection_type_name", "connection_type",
    "set_connection_type", "max_players_for", "set_max_players", "accept_launch_file", "", "first_visit_a",
    "relay_info", "set_local_ready", "relay_forced", "first_visit_b",
};

// The slots whose callback reads the texts map; chaos picks from these. For "pending_swap" the
// text is the name copied to the caller, and for "accept_launch_file" it is the message written to
// the error buffer.
const char* const kTextSlots[] = {"lobby_server_url", "saved_player_name", "last_error",   "account_name",
                                  "account_handle",   "sign_in_error",     "matchmaking_note", "public_address",
                                  "local_address_fallback", "relay_info",  "pending_swap", "accept_launch_file"};

// Undoes the conversion made in install, where a FakeNetplay pointer was stored as the user data.
// Any other pointer type there would make this cast invalid.
FakeNetplay* F(void* user) { return static_cast<FakeNetplay*>(user); }

// Copies up to the first zero byte, or cap bytes if there is none, so a full field without a
// terminator can be recorded too: "abcd" in a char[4] with cap 4 gives "abcd". A null becomes
// "(null)" and can be told from an empty string in the record.
std::string bounded(const char* text, size_t cap) {
    if (!text) return "(null)";
    const void* end = std::memchr(text, 0, cap);
    return std::string(text, end ? static_cast<const char*>(end) - text : cap);
}

// Cuts text that is too long for the field and always terminates it, so records built with it are
// well formed. Badly formed ones come from garbage and unterminated instead.
template <size_t N> void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

// Slots that only report a state answer the scripted value; setters also script the matching
// getter, as a service would.
#define NP_INT0(name)                                                                                        \
    t.name = [](void* u) -> int32_t {                                                                        \
        F(u)->hit(#name);                                                                                    \
        return F(u)->result(#name, 0);                                                                       \
    }
#define NP_VOID0(name) t.name = [](void* u) { F(u)->hit(#name); }
#define NP_VOID1(name) t.name = [](void* u, int32_t v) { F(u)->hit(#name, {v}); }
// Stores the value under the getter's name, so set_input_delay(3) makes input_delay answer 3 from
// then on. The value is kept as it came, with no range check, and it replaces what a test scripted
// for the getter.
#define NP_SETTER(name, getter)                                                                              \
    t.name = [](void* u, int32_t v) {                                                                        \
        F(u)->hit(#name, {v});                                                                               \
        F(u)->results[#getter] = v;                                                                          \
    }
// Returns a pointer into the texts map, good until that entry is changed or erased, or null when
// nothing is scripted.
#define NP_TEXT0(name)                                                                                       \
    t.name = [](void* u) -> const char* {                                                                    \
        F(u)->hit(#name);                                                                                    \
        return F(u)->text(#name);                                                                            \
    }
#define NP_INT_TEXT(name)                                                                                    \
    t.name = [](void* u, const char* s) -> int32_t {                                                         \
        F(u)->hit(#name, {}, {bounded(s, 4096)});                                                            \
        return F(u)->result(#name, 0);                                                                       \
    }
// The list argument is the name of a FakeNetplay member, so one macro serves lists of different
// record types.
#define NP_GET(name, list, Record)                                                                           \
    t.name = [](void* u, int32_t i, Record* out) -> int32_t { return F(u)->get(#name, F(u)->list, i, out); }
#define NP_COUNT(name, list)                                                                                 \
    t.name = [](void* u) -> int32_t { return F(u)->count_of(#name, F(u)->list); }

FakeNetplay::FakeNetplay() { install(); }

void FakeNetplay::install() {
    QuarnLauncherCNetplayCallbacks& t = table_;
    // Slots with no assignment below stay null. They are null in full_ too, so restore_slots does
    // not fill them.
    t = QuarnLauncherCNetplayCallbacks{};
    t.user = this;
    NP_TEXT0(lobby_server_url);
    t.set_lobby_server_url = [](void* u, const char* s) {
        F(u)->hit("set_lobby_server_url", {}, {bounded(s, 4096)});
        // A null is recorded but keeps the scripted address. Any other text becomes what
        // lobby_server_url returns next.
        if (s) F(u)->texts["lobby_server_url"] = bounded(s, 4096);
    };
    NP_VOID0(connect);
    NP_INT0(is_connected);
    NP_VOID0(poll);
    t.set_player_name = [](void* u, const char* s) { F(u)->hit("set_player_name", {}, {bounded(s, 4096)}); };
    NP_TEXT0(saved_player_name);
    NP_VOID0(refresh_lobbies);
    NP_COUNT(lobby_count, lobbies);
    NP_GET(get_lobby, lobbies, LobbyInfo);
    t.local_address_fallback = [](void* u, char* out, int32_t n) -> int32_t {
        return F(u)->copy_text("local_address_fallback", out, n);
    };
    t.public_address = [](void* u, char* out, int32_t n) -> int32_t { return F(u)->copy_text("public_address", out, n); };
    t.create_lobby = [](void* u, const char* name, const char* endpoint, const char* password,
                        const QuarnLauncherCSettings* s, int32_t lan, int32_t max) -> int32_t {
        F(u)->hit("create_lobby", {lan, max}, {bounded(name, 4096), bounded(endpoint, 4096), bounded(password, 4096)});
        // Holds the settings of the last call that passed some, while the counter goes up even for
        // a null. start_match uses the same two fields, so one create followed by one start leaves
        // the count at 2.
        if (s) F(u)->settings_seen = *s;
        ++F(u)->settings_count;
        return F(u)->result("create_lobby", 0);
    };
    t.join_lobby = [](void* u, const LobbyInfo* l, const char* password, const char* bind) -> int32_t {
        // Of the lobby only the address is recorded, bounded by its own field size since the
        // record may come back without a terminator. The password and the bind address follow in
        // that order.
        F(u)->hit("join_lobby", {}, {l ? bounded(l->address, sizeof l->address) : "(null)", bounded(password, 4096),
                                     bounded(bind, 4096)});
        return F(u)->result("join_lobby", 0);
    };
    NP_VOID1(leave_lobby);
    NP_INT0(in_lobby);
    NP_INT0(is_host);
    NP_COUNT(member_count, members);
    NP_GET(get_member, members, LobbyMember);
    t.move_member = [](void* u, int32_t from, int32_t to) -> int32_t {
        F(u)->hit("move_member", {from, to});
        return F(u)->result("move_member", 0);
    };
    NP_VOID1(set_start_flag);
    t.start_match = [](void* u, const QuarnLauncherCSettings* s) -> int32_t {
        F(u)->hit("start_match");
        if (s) F(u)->settings_seen = *s;
        ++F(u)->settings_count;
        return F(u)->result("start_match", 0);
    };
    NP_INT0(launch_ready);
    NP_VOID0(launch_taken);
    t.get_launch = [](void* u, NetplayLaunchRecord* out) -> int32_t {
        F(u)->hit("get_launch");
        if (out) {
            // Garbage replaces the whole record, so the scripted launch is seen only while garbage
            // is 0. Either way the answer is 1 unless a test scripts another, even for a launch
            // that is not active.
            if (F(u)->garbage) std::memset(out, F(u)->garbage, sizeof *out);
            else *out = F(u)->launch;
        }
        return F(u)->result("get_launch", 1);
    };
    NP_GET(get_local_address, local_addresses, LocalAddress);
    NP_VOID1(kick_member);
    NP_TEXT0(last_error);
    t.clear_error = [](void* u) {
        F(u)->hit("clear_error");
        // After this last_error returns null, not an empty string.
        F(u)->texts.erase("last_error");
    };
    NP_INT0(input_delay);
    NP_SETTER(set_input_delay, input_delay);
    NP_INT0(manual_delay);
    NP_INT0(room_max_players);
    NP_INT0(manual_prediction);
    NP_INT0(rollback_enabled);
    NP_SETTER(set_rollback_enabled, rollback_enabled);
    NP_INT0(input_prediction);
    NP_SETTER(set_input_prediction, input_prediction);
    NP_INT0(multitap_analog);
    NP_SETTER(set_multitap_analog, multitap_analog);
    NP_INT0(is_connecting);
    NP_INT0(link_kind_available);
    NP_INT0(lobby_kind);
    NP_SETTER(set_lobby_kind, lobby_kind);
    NP_COUNT(lobby_mod_count, lobby_mods);
    NP_GET(get_lobby_mod, lobby_mods, LobbyMod);
    t.start_query = [](void* u, int32_t v) -> int32_t {
        F(u)->hit("start_query", {v});
        return F(u)->result("start_query", 0);
    };
    t.request_seat = [](void* u, int32_t v) -> int32_t {
        F(u)->hit("request_seat", {v});
        return F(u)->result("request_seat", 0);
    };
    t.request_swap = [](void* u, int32_t v) -> int32_t {
        F(u)->hit("request_swap", {v});
        return F(u)->result("request_swap", 0);
    };
    t.pending_swap = [](void* u, char* name, int32_t n, int32_t* from) -> int32_t {
        // Set before the text is looked up, so the slot number arrives even when no swap is
        // scripted and the answer is 0.
        if (from) *from = F(u)->pending_swap_slot;
        return F(u)->copy_text("pending_swap", name, n);
    };
    // Only records the answer. The scripted name stays, so pending_swap goes on reporting it until
    // the test erases the text.
    NP_VOID1(answer_swap);
    NP_INT0(swap_state);
    NP_VOID0(swap_tick);
    NP_INT0(spectators_allowed);
    NP_SETTER(set_spectators_allowed, spectators_allowed);
    NP_INT0(spectators_enabled);
    NP_INT0(spectator_capacity);
    t.spectator_first_slot = [](void* u, int32_t v) -> int32_t {
        F(u)->hit("spectator_first_slot", {v});
        return F(u)->result("spectator_first_slot", 0);
    };
    t.offer_memory_card = [](void* u, int32_t state, int32_t offer) { F(u)->hit("offer_memory_card", {state, offer}); };
    NP_INT0(guest_cards_allowed);
    NP_SETTER(set_guest_cards_allowed, guest_cards_allowed);
    NP_INT_TEXT(lobby_chat_send);
    NP_COUNT(lobby_chat_count, lobby_chat);
    NP_GET(lobby_chat_get, lobby_chat, ChatMessage);
    NP_INT0(host_can_spectate);
    NP_COUNT(online_count, online);
    NP_GET(get_online_player, online, OnlinePlayer);
    NP_INT_TEXT(server_chat_send);
    NP_COUNT(server_chat_count, server_chat);
    NP_GET(server_chat_get, server_chat, ChatMessage);
    NP_INT_TEXT(name_rejected);
    NP_INT0(sign_in_offered);
    NP_INT0(start_sign_in);
    NP_INT0(sign_in_state);
    NP_TEXT0(account_name);
    NP_TEXT0(account_handle);
    NP_TEXT0(sign_in_error);
    NP_VOID0(sign_out);
    NP_INT_TEXT(display_name_rejected);
    t.report_message = [](void* u, const char* const* ids, int32_t count, int32_t reason, const char* note) -> int32_t {
        std::vector<std::string> texts;
        // A null array gives no ids, and at most 16 are read whatever count says. The count is
        // recorded as passed: a call with 20 ids shows 20 in the numbers, but 16 ids and the note,
        // 17 texts, in the strings.
        for (int32_t i = 0; ids && i < std::min(count, 16); ++i) texts.push_back(bounded(ids[i], 4096));
        texts.push_back(bounded(note, 4096));
        F(u)->hit("report_message", {count, reason}, texts);
        return F(u)->result("report_message", 0);
    };
    // The bound is 1 MiB rather than 4096 because a list of accounts may be long, and a cut one
    // would make comparisons fail.
    t.set_blocked_accounts = [](void* u, const char* s) { F(u)->hit("set_blocked_accounts", {}, {bounded(s, 1 << 20)}); };
    NP_VOID1(set_browse_mode);
    NP_INT0(automatch_offered);
    NP_COUNT(queue_count, queues);
    NP_GET(get_queue, queues, AutomatchQueue);
    NP_INT_TEXT(join_queue);
    NP_VOID0(leave_queue);
    NP_INT0(automatch_state);
    NP_INT0(queue_seconds);
    NP_INT0(queue_waiting);
    t.get_match_offer = [](void* u, MatchOffer* out) -> int32_t {
        FakeNetplay* f = F(u);
        f->hit("get_match_offer");
        if (out) {
            // Garbage goes in first and the scripted offer is laid over it afterwards; the other
            // order would wipe out the offer. Without an offer the caller gets plain garbage
            // together with the answer 0.
            if (f->garbage) std::memset(out, f->garbage, sizeof *out);
            if (f->has_match_offer) f->overlay(out, f->match_offer);
        }
        return f->result("get_match_offer", f->has_match_offer ? 1 : 0);
    };
    NP_VOID1(answer_match_offer);
    NP_TEXT0(matchmaking_note);
    NP_COUNT(connection_type_count, connection_types);
    t.connection_type_name = [](void* u, int32_t i, int32_t* id) -> const char* {
        FakeNetplay* f = F(u);
        f->hit("connection_type_name", {i});
        // Past the end the name is null and the caller's id is left as it was. The name returned
        // for a good index points into the list, so it holds until the list changes.
        if (i < 0 || size_t(i) >= f->connection_types.size()) return nullptr;
        if (id) *id = f->connection_types[size_t(i)].second;
        return f->connection_types[size_t(i)].first.c_str();
    };
    NP_INT0(connection_type);
    NP_SETTER(set_connection_type, connection_type);
    t.max_players_for = [](void* u, int32_t lan) -> int32_t {
        F(u)->hit("max_players_for", {lan});
        return F(u)->result("max_players_for", 0);
    };
    t.set_max_players = [](void* u, int32_t n) -> int32_t {
        F(u)->hit("set_max_players", {n});
        // Unscripted, this answers -1, where max_players_for just above answers 0.
        return F(u)->result("set_max_players", -1);
    };
    t.accept_launch_file = [](void* u, const char* text, char* err, int32_t n) -> int32_t {
        FakeNetplay* f = F(u);
        f->hit("accept_launch_file", {}, {bounded(text, 1 << 20)});
        // A scripted text is the error message, and the answer is scripted apart from it under the
        // same name in results. The two do not affect each other: a message can come with an
        // answer of 1.
        if (f->texts.count("accept_launch_file")) {
            f->copy_text("accept_launch_file", err, n);
            // copy_text adds exactly one record of its own, after the one made above. Left in,
            // count would report two calls for one, and last would return the record with the
            // buffer size instead of the file text.
            f->calls.pop_back(); // copy_text's own record
        }
        return f->result("accept_launch_file", 0);
    };
    NP_VOID1(first_visit_a);
    t.relay_info = [](void* u, char* out, int32_t n) -> int32_t { return F(u)->copy_text("relay_info", out, n); };
    NP_VOID1(set_local_ready);
    t.relay_forced = [](void* u, int32_t v) -> int32_t {
        F(u)->hit("relay_forced", {v});
        return F(u)->result("relay_forced", 0);
    };
    NP_VOID1(first_visit_b);
    // Must stay the last step, since a slot assigned after it would be lost at the next
    // restore_slots.
    full_ = table_;
}

#undef NP_INT0
#undef NP_VOID0
#undef NP_VOID1
#undef NP_SETTER
#undef NP_TEXT0
#undef NP_INT_TEXT
#undef NP_GET
#undef NP_COUNT

// Slots count from 1, and a number outside the table gives an empty string, as a slot without a
// name does.
const char* FakeNetplay::slot_name(int slot) {
    return slot >= 1 && slot <= QUARN_NETPLAY_SLOT_COUNT ? kSlotNames[slot - 1] : "";
}

// The reverse of slot_name, with 0 for a name it does not know. The test for an empty name is
// needed because the unnamed slots hold empty strings: without it "" would match the first of
// them, slot 21.
int FakeNetplay::slot_number(const std::string& name) {
    for (int i = 0; i < QUARN_NETPLAY_SLOT_COUNT; ++i)
        if (!name.empty() && name == kSlotNames[i]) return i + 1;
    return 0;
}

// Slot n sits n pointers into the table, right after the user data.
void FakeNetplay::null_slot(int slot) {
    // Slot 0 is kept out because its place holds the user pointer, without which no lambda finds
    // its object. The offset works only while the table is one row of pointer-sized members in the
    // order of kSlotNames: with 8-byte pointers, slot 3 starts at byte 24.
    if (slot < 1 || slot > QUARN_NETPLAY_SLOT_COUNT) return;
    std::memset(reinterpret_cast<char*>(&table_) + size_t(slot) * sizeof(void*), 0, sizeof(void*));
}

bool FakeNetplay::slot_set(int slot) const {
    if (slot < 1 || slot > QUARN_NETPLAY_SLOT_COUNT) return false;
    void* p = nullptr;
    // Copying the bytes lets one function look at slots of different function types, with no cast
    // between them.
    std::memcpy(&p, reinterpret_cast<const char*>(&table_) + size_t(slot) * sizeof(void*), sizeof p);
    return p != nullptr;
}

// Brings back the table only; scripted results, texts, lists and recorded calls stay as they are.
void FakeNetplay::restore_slots() { table_ = full_; }

// Scripts a badly behaved service. The same seed draws the same values, but results and texts keep
// entries from earlier runs, so replaying a seed exactly needs a new object. The draws depend on
// their order: one more in the middle changes what every later step gets from a given seed.
void FakeNetplay::chaos(uint32_t seed) {
    std::mt19937 rng(seed);
    // True about once in the given number of draws, so chance(4) clears a quarter of the slots.
    // The argument must not be 0, as it is a divisor.
    auto chance = [&](int in) { return rng() % uint32_t(in) == 0; };
    // Without this, slots cleared by earlier seeds would stay cleared, and after a few runs hardly
    // any would be left.
    restore_slots();
    for (int s = 1; s <= QUARN_NETPLAY_SLOT_COUNT; ++s)
        if (chance(4)) null_slot(s);
    // Small codes of both signs, values too large to be an index, and the two ends of the type,
    // where adding, subtracting or negating can overflow.
    static const int32_t kCodes[] = {-4, -3, -2, -1, 0, 1, 2, 3, 4, 7, 64, 1000, INT32_MIN, INT32_MAX};
    // Slots without a name are passed over, since results are looked up by name. A slot cleared
    // above may still get a result, which is used once the slot is restored.
    for (int s = 1; s <= QUARN_NETPLAY_SLOT_COUNT; ++s)
        if (kSlotNames[s - 1][0] && chance(2)) results[kSlotNames[s - 1]] = kCodes[rng() % std::size(kCodes)];
    // Covers empty text, a private-use character, bytes that are not valid UTF-8, printf
    // conversions that must come out as plain text, strings shaped like codes, and a line longer
    // than the fields. The adjoining literals at the end form one entry.
    static const char* const kTexts[] = {"", "x", "\xEE\x80\x81 private", "\xFF\xFE broken \xC3", "%s%n%d",
                                         "e1", "relay_blocked", "name_taken", "a very long line "
                                         "that goes on and on past every field it could be put into, "
                                         "far past sixty-four bytes and then some more"};
    for (const char* slot : kTextSlots)
        if (chance(2)) texts[slot] = kTexts[rng() % std::size(kTexts)];
    // The remainder runs from 0 to 222, so the byte lies between 0x20 and 0xFE. It cannot be 0,
    // which is the value for no garbage.
    garbage = chance(2) ? uint8_t(0x20 + rng() % 0xDF) : 0;
    // Texts lose their terminator exactly when records are garbage, so after chaos copy_text pads
    // with the garbage byte and not with 'A'.
    unterminated = garbage != 0;
    // Replaces the list with 0 to 5 new records, so the empty list is among the cases; make
    // receives the index.
    auto fill = [&](auto& list, auto make) {
        list.clear();
        const int n = int(rng() % 6);
        for (int i = 0; i < n; ++i) list.push_back(make(i));
    };
    fill(lobbies, [&](int i) { return lobby("lan:10.0.0." + std::to_string(i) + ":7777", "Room " + std::to_string(i)); });
    // Odd members have empty names. Member 0 is the local player and member 1 the host, so a list
    // of one has no host. The is_host slot is scripted on its own and may contradict this.
    fill(members, [&](int i) { return member(i, i % 2 ? "" : "P" + std::to_string(i), i == 0, i == 1); });
    fill(lobby_chat, [&](int i) { return chat("P", kTexts[rng() % std::size(kTexts)], i); });
    fill(server_chat, [&](int i) { return chat("S", kTexts[rng() % std::size(kTexts)], i); });
    fill(local_addresses, [&](int i) { return address(i % 3 ? "192.168.0." + std::to_string(i % 2) : "10.0.0.1", i % 2 ? "eth0" : ""); });
    fill(online, [&](int i) {
        OnlinePlayer p{};
        put(p.name, "Online " + std::to_string(i));
        p.in_lobby = i % 2;
        return p;
    });
    fill(queues, [&](int i) {
        AutomatchQueue q{};
        put(q.id, "q" + std::to_string(i));
        return q;
    });
    fill(lobby_mods, [&](int i) {
        LobbyMod m{};
        put(m.package_id, "pkg" + std::to_string(i));
        m.needs_files = i % 2;
        return m;
    });
    // Only the flag is drawn; the offer itself keeps what it held before.
    has_match_offer = chance(2);
    launch = NetplayLaunchRecord{};
    launch.active = chance(2) ? 1 : 0;
    // Runs from -2 to 7, so negative players turn up as well. The swap slot below has the same
    // range.
    launch.player_index = int32_t(rng() % 10) - 2;
    pending_swap_slot = int32_t(rng() % 10) - 2;
}

// Appends in call order, which is what last relies on. No lock is taken, so the table is meant to
// be called from one thread at a time.
void FakeNetplay::hit(const char* slot, std::vector<int64_t> ints, std::vector<std::string> texts_in) {
    calls.push_back({slot, std::move(ints), std::move(texts_in)});
}

int FakeNetplay::count(const std::string& slot) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const FakeNetplayCall& c) { return c.slot == slot; }));
}

// Searches from the newest call back. The pointer leads into the calls vector, so the next
// recorded call may invalidate it; copy what is needed before going on.
const FakeNetplayCall* FakeNetplay::last(const std::string& slot) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->slot == slot) return &*it;
    return nullptr;
}

// What counts is whether an entry exists, not its value: a scripted 0 wins over a fallback of 1.
int32_t FakeNetplay::result(const char* slot, int32_t fallback) const {
    auto it = results.find(slot);
    return it == results.end() ? fallback : it->second;
}

const char* FakeNetplay::text(const char* slot) const {
    auto it = texts.find(slot);
    return it == texts.end() ? nullptr : it->second.c_str();
}

// Writes the scripted text into a caller buffer; a hostile service fills it to the end.
int32_t FakeNetplay::copy_text(const char* slot, char* out, int32_t size) const {
    // The call has to be recorded although this method is const. The size is noted as the caller
    // gave it, even when it is 0 or negative.
    const_cast<FakeNetplay*>(this)->hit(slot, {size});
    auto it = texts.find(slot);
    // With no text, no buffer or no room, nothing is written, and the answer is 0 unless the test
    // scripted another.
    if (it == texts.end() || !out || size <= 0) return result(slot, 0);
    if (unterminated) {
        // Fills the whole buffer and then lays the text over it without a terminator. With size 8,
        // the text "abc" and no garbage byte, the caller finds "abcAAAAA"; text longer than the
        // buffer is cut at size.
        std::memset(out, garbage ? garbage : 'A', size_t(size));
        std::memcpy(out, it->second.data(), std::min(it->second.size(), size_t(size)));
    } else {
        std::snprintf(out, size_t(size), "%s", it->second.c_str());
    }
    // A scripted result wins here too, so a test can have the text written and the call still
    // report failure.
    return result(slot, 1);
}

LobbyInfo FakeNetplay::lobby(const std::string& address, const std::string& name, int32_t players, int32_t max_players) {
    LobbyInfo l{};
    put(l.address, address);
    put(l.name, name);
    l.players = players;
    l.max_players = max_players;
    // Set by hand because the zeroed record would otherwise claim a latency of 0 ms. member does
    // the same.
    l.latency_ms = -1;
    return l;
}

LobbyMember FakeNetplay::member(int32_t slot, const std::string& name, bool is_self, bool is_host) {
    LobbyMember m{};
    m.slot = slot;
    put(m.name, name);
    m.is_self = is_self;
    m.is_host = is_host;
    m.latency_ms = -1;
    return m;
}

ChatMessage FakeNetplay::chat(const std::string& sender, const std::string& text, int32_t sequence) {
    ChatMessage c{};
    put(c.sender, sender);
    put(c.text, text);
    // The id follows from the sequence, so sequence 3 gives "m3", and two messages with the same
    // sequence share an id. The two chat lists that chaos fills both start at "m0".
    std::snprintf(c.message_id, sizeof c.message_id, "m%d", int(sequence));
    c.sequence = sequence;
    return c;
}

// Text too long for either field is cut by put, and members not set here stay zero.
LocalAddress FakeNetplay::address(const std::string& address, const std::string& label) {
    LocalAddress a{};
    put(a.address, address);
    put(a.label, label);
    return a;
}
