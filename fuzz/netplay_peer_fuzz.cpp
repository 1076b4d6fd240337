// Records from netplay peers, as the launcher's netplay helpers take them from the service:
// lobbies, members, chat lines, online players, queues, match offers and local addresses are
// filled straight from the input (names and chat without terminators, every field oversized),
// and the error codes and other service texts come from its tail. The helpers must keep every
// text within its field, the room snapshot within its bounds, and no peer text may come out
// of the emoji display and restore holding a private-use character.
//
// Input: 16 control bytes, then record bytes up to a NUL NUL pair, then NUL-separated texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/shell/quarn_emoji.h"
#include "launcher/shell/launcher_shell.h"

using namespace tolvane::launcher;

namespace {

// Aborting is what makes libFuzzer stop and keep the input; returning would count the run as
// passed.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "netplay peer fuzz: %s\n", what);
    std::abort();
}

// strnlen stops after N bytes, so a field with no NUL yields N and fails without a read beyond it.
// N comes from the array type, so the argument must be the array itself, not a pointer.
template <std::size_t N> void require_terminated(const char (&field)[N], const char* what) {
    require(strnlen(field, N) < N, what);
}

// One input, cut up for the callbacks: control[0] to control[7] give record counts, control[8]
// holds flags, control[9] to control[11] hold signed room sizes, and the bytes from control[12] on
// say which getters fail.
struct Peer {
    uint8_t control[16] = {};
    std::string_view records;
    std::size_t at = 0;
    std::vector<std::string> texts;

    // The result is 0 to 11 (a byte of 140 gives 8), so lists(), which asks for indexes 0 to 11,
    // goes past the end of each list at least once.
    int32_t count(int k) const { return control[k] % 12; }
    // Getters succeed unless the control byte's bit for them is set.
    bool ok(int k) const { return (control[12 + k / 8] >> (k % 8) & 1) == 0; }
    // Repeats the record bytes for as long as needed and carries on where the last call stopped:
    // with "abc", a 4-byte record gets "abca" and the next starts at 'b'. Without record bytes it
    // writes 'A', which leaves no terminator and avoids a remainder by zero.
    void fill(void* out, std::size_t size) {
        auto* p = static_cast<uint8_t*>(out);
        for (std::size_t i = 0; i < size; ++i) p[i] = records.empty() ? 'A' : uint8_t(records[(at + i) % records.size()]);
        at += size;
    }
    // A text the input lacks is a null pointer, not an empty string, so the helpers meet both. The
    // pointer is good only until g_peer is next assigned.
    const char* text(std::size_t k) const { return k < texts.size() ? texts[k].c_str() : nullptr; }
};

// Global because the callbacks ignore their context argument and read the current input here.
Peer g_peer;

// An index out of range leaves the record untouched, but a getter told to fail has already filled
// it, so a caller that ignores the result sees peer bytes. Number fields are filled from the input
// as well.
template <typename Record> int32_t get_record(int which, int32_t index, Record* out) {
    if (index < 0 || index >= g_peer.count(which)) return 0;
    g_peer.fill(out, sizeof *out);
    return g_peer.ok(which);
}

QuarnLauncherCNetplayCallbacks make_table() {
    QuarnLauncherCNetplayCallbacks t{};
    t.lobby_server_url = [](void*) { return g_peer.text(0); };
    t.saved_player_name = [](void*) { return g_peer.text(1); };
    t.last_error = [](void*) { return g_peer.text(2); };
    t.matchmaking_note = [](void*) { return g_peer.text(3); };
    t.account_name = [](void*) { return g_peer.text(4); };
    // Bit 0 of control[8] is the connection, bits 1 and 2 the sign-in state, then one bit each for
    // lobby, host, spectators and opening on netplay. For example, 0x0B means connected, sign-in
    // state 1 and in a lobby.
    t.is_connected = [](void*) -> int32_t { return g_peer.control[8] & 1; };
    t.sign_in_state = [](void*) -> int32_t { return g_peer.control[8] >> 1 & 3; };
    t.in_lobby = [](void*) -> int32_t { return g_peer.control[8] >> 3 & 1; };
    t.is_host = [](void*) -> int32_t { return g_peer.control[8] >> 4 & 1; };
    t.spectators_enabled = [](void*) -> int32_t { return g_peer.control[8] >> 5 & 1; };
    // Going through int8_t gives -128 to 127 (0xFF becomes -1), so negative and oversized room
    // sizes reach the snapshot that room() checks.
    t.room_max_players = [](void*) -> int32_t { return int32_t(int8_t(g_peer.control[9])); };
    t.spectator_capacity = [](void*) -> int32_t { return int32_t(int8_t(g_peer.control[10])); };
    t.spectator_first_slot = [](void*, int32_t) -> int32_t { return int32_t(int8_t(g_peer.control[11])); };
    t.lobby_count = [](void*) { return g_peer.count(0); };
    t.get_lobby = [](void*, int32_t i, LobbyInfo* out) { return get_record(0, i, out); };
    t.member_count = [](void*) { return g_peer.count(1); };
    t.get_member = [](void*, int32_t i, LobbyMember* out) { return get_record(1, i, out); };
    t.lobby_chat_count = [](void*) { return g_peer.count(2); };
    t.lobby_chat_get = [](void*, int32_t i, ChatMessage* out) { return get_record(2, i, out); };
    t.online_count = [](void*) { return g_peer.count(3); };
    t.get_online_player = [](void*, int32_t i, OnlinePlayer* out) { return get_record(3, i, out); };
    t.queue_count = [](void*) { return g_peer.count(4); };
    t.get_queue = [](void*, int32_t i, AutomatchQueue* out) { return get_record(4, i, out); };
    t.get_local_address = [](void*, int32_t i, LocalAddress* out) { return get_record(5, i, out); };
    t.lobby_mod_count = [](void*) { return g_peer.count(6); };
    t.get_lobby_mod = [](void*, int32_t i, LobbyMod* out) { return get_record(6, i, out); };
    // There is a single offer, at index 0, so a count of 0 for kind 7 means that no offer is
    // written.
    t.get_match_offer = [](void*, MatchOffer* out) { return get_record(7, 0, out); };
    t.local_address_fallback = [](void*, char* out, int32_t size) -> int32_t {
        g_peer.fill(out, std::size_t(size)); // to the brim, no terminator
        return 1;
    };
    t.get_launch = [](void*, NetplayLaunchRecord* out) -> int32_t {
        g_peer.fill(out, sizeof *out);
        return 1;
    };
    t.launch_ready = [](void*) -> int32_t { return 1; };
    t.start_match = [](void*, const QuarnLauncherCSettings*) -> int32_t { return 0; };
    return t;
}

// Accepts whatever it is given with one transparent RGBA pixel (4 zero bytes), so sprites need no
// font.
int fake_render(const char*, std::size_t, int32_t, QuarnEmojiImage* out) {
    out->width = out->height = 1;
    out->rgba = static_cast<unsigned char*>(std::calloc(4, 1));
    return 1;
}

// A well-formed UTF-8 character at p that is private use (or on the private-use planes).
bool private_use_at(const unsigned char* p) {
    // Private use starts at U+E000, which already takes three bytes, so shorter characters are
    // passed over. EE 80 80 decodes to U+E000 and F3 B0 80 80 to U+F0000.
    const std::size_t n = p[0] >= 0xF0 && p[0] <= 0xF7 ? 4 : (p[0] >= 0xE0 && p[0] <= 0xEF) ? 3 : 0;
    if (n == 0) return false;
    uint32_t cp = p[0] & (n == 4 ? 0x07 : 0x0F);
    for (std::size_t i = 1; i < n; ++i) {
        // The closing NUL is no continuation byte, so a character cut off at the end of the text
        // stops here before anything past it is read.
        if ((p[i] & 0xC0) != 0x80) return false;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
}

// The launcher run's shell record, as the window would make it: its emoji sprites.
LauncherShell& shell() {
    // One record serves the whole process, so the renderer set for the first input stays in place.
    static LauncherShell sh;
    return sh;
}

// The text as shown and restored: within its buffer and holding no private-use character.
void check_peer_text(const char* text) {
    char shown[640], restored[kEmojiRestoreSize];
    const std::size_t n = emoji_display(shell(), text, shown, sizeof shown);
    require(n < sizeof shown && shown[n] == '\0', "display ran past its buffer");
    emoji_restore(shell(), shown, restored);
    // Steps by bytes, not characters: continuation bytes never pass as a lead byte, and a good
    // character after broken bytes is still found.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(restored); *p; ++p)
        require(!private_use_at(p), "a peer's private-use character survived the display");
}

void room(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    require(s.seat_count >= 2 && s.seat_count <= 8, "seat count out of range");
    require(s.spectator_capacity >= 0 && s.spectator_capacity <= 4, "spectator capacity out of range");
    require(s.seated >= 0 && s.seated <= s.seat_count, "more seated than seats");
    (void)np_play_block_reason(&s);
    // Goes over the whole array, not just seat_count entries, so unused seats must hold terminated
    // text too.
    for (const LobbyMember& r : s.seats) {
        require_terminated(r.name, "member name");
        require_terminated(r.missing_files, "missing files");
        check_peer_text(r.name);
        (void)lobby_files_labels(m, r.missing_files);
    }
    for (const LobbyMember& r : s.places) check_peer_text(r.name);
}

void lists(const QuarnLauncherCNetplayCallbacks* cb) {
    for (int32_t i = 0; i < 12; ++i) {
        ChatMessage c;
        if (quarn_netplay_get(cb, cb->lobby_chat_get, i, &c)) {
            check_peer_text(c.sender);
            check_peer_text(c.text);
        }
        LobbyInfo l;
        if (quarn_netplay_get(cb, cb->get_lobby, i, &l)) check_peer_text(l.name);
        OnlinePlayer p;
        if (quarn_netplay_get(cb, cb->get_online_player, i, &p)) {
            check_peer_text(p.name);
            check_peer_text(p.lobby_name);
        }
        AutomatchQueue q;
        if (quarn_netplay_get(cb, cb->get_queue, i, &q)) check_peer_text(q.label);
    }
    // Zeroed first, because the callback may write nothing and its result is not looked at. This
    // call bypasses quarn_netplay_get(), so the record is sealed here before opponent is read as a
    // C string.
    MatchOffer o{};
    cb->get_match_offer(cb->user, &o);
    quarn_netplay_seal(&o);
    check_peer_text(o.opponent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    // Also puts the record position back to 0 and drops the old texts, so an input's bytes are
    // dealt out the same way on every run.
    g_peer = Peer{};
    std::memcpy(g_peer.control, data, 16);
    const std::string_view rest(reinterpret_cast<const char*>(data + 16), size - 16);
    // The length is given because a plain C string would end at the first NUL and match at once.
    // After the control bytes, "ab", NUL NUL, "x", NUL, "y" gives records "ab" and texts "x" and
    // "y"; without the pair, everything is records and each text is null.
    const std::size_t split = rest.find(std::string_view("\0\0", 2));
    g_peer.records = rest.substr(0, split);
    if (split != std::string_view::npos) g_peer.texts = fuzz::split(rest.substr(split + 2), '\0', 8);

    static bool once = false;
    if (!once) {
        emoji_set_renderer(shell(), fake_render);
        shell().emoji_px = 16;
        once = true;
    }
    // Built once, since the callbacks look up g_peer when called, not when the table is made.
    static QuarnLauncherCNetplayCallbacks table = make_table();
    static const std::string sidecar = (fuzz::scratch() / "np_rom.cfg").string();
    QuarnLauncherCGame game{};
    game.title = "Fuzz";
    game.system_name = "GAME BOY ADVANCE";
    game.players = 1;
    game.rom_sidecar_name = sidecar.c_str();
    game.netplay_enabled = 1;
    game.netplay = &table;
    game.open_on_netplay = g_peer.control[8] >> 6 & 1;
    game.netplay_room_address = g_peer.text(5);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    m->shell = &shell();
    require_terminated(m->settings.netplay_name, "player name");
    require_terminated(m->np.server_url, "lobby URL");
    require_terminated(m->np.room_address, "room address");

    np_refresh_host_ip(m.get());
    // Must come before the loop, which uses the count to index the array; the callback can offer
    // up to 11 addresses.
    require(m->np.local_address_count >= 0 && m->np.local_address_count <= 8, "too many local addresses");
    for (int32_t i = 0; i < m->np.local_address_count; ++i) {
        require_terminated(m->np.local_addresses[i].address, "local address");
        // Compares with earlier entries only, whose terminators are already checked, so strcmp
        // stays within both fields.
        for (int32_t k = 0; k < i; ++k)
            require(std::strcmp(m->np.local_addresses[i].address, m->np.local_addresses[k].address) != 0,
                    "a local address listed twice");
    }
    require_terminated(m->np.host_address, "host address");

    np_ingest_last_error(m.get(), &table);
    require_terminated(m->np.status, "status line");
    (void)np_effective_name(m.get());
    room(m.get(), &table);
    lists(&table);
    np_lobby_play(m.get());
    // The callbacks report a launch as ready and supply its record, yet no action may be pending
    // afterwards.
    require(m->pending_action == 0, "a launch was taken without verified media");
    np_follow_room(m.get());
    return 0;
}
