#pragma once
// An in-process netplay service for the launcher's tests: a full call table whose slots record
// every call and answer from scripted values. No network, no threads.
//
//   FakeNetplay np;
//   np.lobbies.push_back(np.lobby("lan:10.0.0.2:7777", "Room"));
//   np.results["join_lobby"] = -2;       // any int slot answers a scripted value
//   np.null_slot(19);                    // the service lacks get_member
//   np.chaos(seed);                      // random null slots, error codes, garbage records
//   game.netplay = np.table();
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/dormant/quarn_netplay_c.h"


struct FakeNetplayCall {
    std::string slot;
    std::vector<int64_t> ints;
    std::vector<std::string> texts;
};

class FakeNetplay {
public:
    FakeNetplay();
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

    QuarnLauncherCNetplayCallbacks* table() { return &table_; }

    // Slot names in table order; "" for the slots the launcher never calls.
    static const char* slot_name(int slot);
    static int slot_number(const std::string& name); // 0 when unknown
    void null_slot(int slot);
    void null_slot(const std::string& name) { null_slot(slot_number(name)); }
    bool slot_set(int slot) const;
    void restore_slots(); // every slot set again

    // Random null slots (about one in four), random results for the int slots (error codes
    // and out-of-range values), records full of garbage without terminators. Repeatable.
    void chaos(uint32_t seed);

    // ---- what the fake was asked ----
    std::vector<FakeNetplayCall> calls;
    int count(const std::string& slot) const;
    const FakeNetplayCall* last(const std::string& slot) const; // null when never called
    void clear_calls() { calls.clear(); }

    // ---- scripted answers ----
    // The result of any int slot by name; unscripted slots answer 0 (counts: the list size;
    // getters: 1 for an index inside the list, else 0).
    std::map<std::string, int32_t> results;
    // The text slots by name (lobby_server_url, saved_player_name, last_error, account_name,
    // account_handle, sign_in_error, matchmaking_note, public_address, local_address_fallback,
    // relay_info, pending_swap, accept_launch_file's error); absent answers null / not ok.
    std::map<std::string, std::string> texts;

    std::vector<LobbyInfo> lobbies;
    std::vector<LobbyMember> members;
    std::vector<LobbyMod> lobby_mods;
    std::vector<ChatMessage> lobby_chat;
    std::vector<ChatMessage> server_chat;
    std::vector<OnlinePlayer> online;
    std::vector<AutomatchQueue> queues;
    std::vector<LocalAddress> local_addresses;
    std::vector<std::pair<std::string, int32_t>> connection_types;
    bool has_match_offer = false;
    MatchOffer match_offer{};
    NetplayLaunchRecord launch{};
    int32_t pending_swap_slot = -1;
    // The last settings block handed to create_lobby or start_match.
    QuarnLauncherCSettings settings_seen{};
    int settings_count = 0;
    // Fill every record byte with this value before the scripted record goes out and leave
    // the texts unterminated (a hostile peer); 0 is off.
    uint8_t garbage = 0;
    bool unterminated = false;

    // ---- record builders ----
    static LobbyInfo lobby(const std::string& address, const std::string& name, int32_t players = 1,
                           int32_t max_players = 2);
    static LobbyMember member(int32_t slot, const std::string& name, bool is_self = false, bool is_host = false);
    static ChatMessage chat(const std::string& sender, const std::string& text, int32_t sequence);
    static LocalAddress address(const std::string& address, const std::string& label = "");

    // Used by the table's slots.
    void hit(const char* slot, std::vector<int64_t> ints = {}, std::vector<std::string> texts = {});
    int32_t result(const char* slot, int32_t fallback) const;
    const char* text(const char* slot) const;
    int32_t copy_text(const char* slot, char* out, int32_t size) const;
    template <typename Record> int32_t get(const char* slot, const std::vector<Record>& list, int32_t index, Record* out) {
        hit(slot, {index});
        const bool inside = index >= 0 && size_t(index) < list.size();
        if (out) {
            if (garbage) std::memset(out, garbage, sizeof *out);
            if (inside) overlay(out, list[size_t(index)]);
        }
        return result(slot, inside ? 1 : 0);
    }
    template <typename Record> int32_t count_of(const char* slot, const std::vector<Record>& list) {
        hit(slot);
        return result(slot, int32_t(list.size()));
    }
    template <typename Record> void overlay(Record* out, const Record& in) {
        if (!unterminated) {
            *out = in;
            return;
        }
        // Copy only the non-zero bytes, so text fields keep the garbage after their ends.
        const auto* src = reinterpret_cast<const uint8_t*>(&in);
        auto* dst = reinterpret_cast<uint8_t*>(out);
        for (size_t i = 0; i < sizeof in; ++i)
            if (src[i]) dst[i] = src[i];
    }

private:
    void install();
    QuarnLauncherCNetplayCallbacks table_{};
    QuarnLauncherCNetplayCallbacks full_{};
    mutable std::string text_hold_;
};
