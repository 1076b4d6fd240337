// Emoji display and restore with a fake renderer, peer text that carries private-use
// characters, the chat input's edit callback, sending chat lines and the chat panel's frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/shell/quarn_emoji.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/launcher_theme.h"
#include "utf8_text.h"

using namespace tolvane::launcher;

namespace {

// Renders every sequence as a 2 x 2 image, except those starting with the "fail" code point.
struct FakeRenderer {
    // The renderer is handed over as a plain function pointer that cannot carry state, so its
    // counters are static and SetUp has to reset them for each test.
    static int calls;
    static uint32_t fail_first;
    static int render(const char* text, std::size_t length, int32_t px, QuarnEmojiImage* out) {
        ++calls;
        // Emoji from U+10000 up take four bytes in UTF-8, so the first four bytes are compared
        // with the encoded code point. Zero turns the failure off.
        if (fail_first && u8({fail_first}) == std::string(text, std::min<std::size_t>(length, 4))) return 0;
        out->width = 2;
        out->height = 2;
        // 2 x 2 pixels of four bytes each make 16, the number that EachSequenceRendersOnce finds
        // in emoji_sprite_bytes.
        out->rgba = static_cast<unsigned char*>(std::calloc(16, 1));
        return px > 0;
    }
};
int FakeRenderer::calls = 0;
uint32_t FakeRenderer::fail_first = 0;

class EmojiText : public ::testing::Test {
protected:
    void SetUp() override {
        emoji_reset_cache_for_tests(shell);
        emoji_set_renderer(shell, FakeRenderer::render);
        FakeRenderer::calls = 0;
        FakeRenderer::fail_first = 0;
        shell.emoji_px = 20;
    }
    void TearDown() override {
        emoji_reset_cache_for_tests(shell);
        emoji_set_renderer(shell, nullptr);
        shell.emoji_px = 0;
    }
    std::string display(const std::string& s, std::size_t size = 640) {
        std::vector<char> out(size);
        const std::size_t n = emoji_display(shell, s.c_str(), out.data(), out.size());
        // Checked on every call: the returned length is that of the text really written, not of
        // what would have fitted into a larger buffer.
        EXPECT_EQ(n, std::strlen(out.data()));
        return out.data();
    }
    // The output size is set by kEmojiRestoreSize, so a longer text comes back cut.
    std::string restore(const std::string& s) {
        char out[kEmojiRestoreSize];
        emoji_restore(shell, s.c_str(), out);
        return out;
    }
    LauncherShell shell;
};

const uint32_t kGrin = 0x1F600, kFire = 0x1F525;
// The first sprite's code point: the 16-bit private-use area, which ImGui's characters reach.
const uint32_t kSprite = 0xE000;

TEST_F(EmojiText, DisplayAndRestore) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t size;
        std::string shown; // with sprite code points from U+E000 in first-seen order
    };
    // The sizes count bytes with the terminator. Size 4 has no room for "ab" plus a two-byte
    // character, and size 6 none for "abc" plus a three-byte sprite, so in both cases the whole
    // character is dropped.
    const Case cases[] = {
        {"plain text unchanged", "hello world", 640, "hello world"},
        {"plain text cut to the size", "hello world", 6, "hello"},
        {"cut never splits a character", "ab" + u8({0xE9}), 4, "ab"},
        {"one emoji", "hi " + u8({kGrin}), 640, "hi " + u8({kSprite})},
        {"same emoji twice: one sprite", u8({kGrin, ' ', kGrin}), 640, u8({kSprite, ' ', kSprite})},
        {"two emoji: two sprites", u8({kGrin, kFire}), 640, u8({kSprite, kSprite + 1})},
        {"a sprite that does not fit ends the output", "abc" + u8({kGrin}), 6, "abc"},
        {"empty", "", 640, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbering starts again at U+E000 for each case, or the expected sprites would depend on
        // the cases before.
        emoji_reset_cache_for_tests(shell);
        const std::string shown = display(c.text, c.size);
        EXPECT_EQ(shown, c.shown);
        // The cases with a smaller size may have lost text that no restore can bring back, so they
        // are left out.
        if (c.size == 640) {
            EXPECT_EQ(restore(shown), c.text) << "restore gives the sequences back";
        }
    }
}

TEST_F(EmojiText, EachSequenceRendersOnce) {
    const std::string name_a = "Ann " + u8({kGrin}), name_b = u8({kGrin}) + " Bo";
    const std::string a = display(name_a), b = display(name_b);
    EXPECT_EQ(FakeRenderer::calls, 1);
    // "Ann " is four bytes long and a sprite three, so these two pieces are the sprite from each
    // name.
    EXPECT_EQ(a.substr(4), b.substr(0, 3)) << "the same code point both times";
    // A new sprite marks the atlas as out of date, which tells the drawing side to build it again.
    EXPECT_TRUE(shell.emoji_atlas_dirty);
    ASSERT_EQ(shell.emoji_sprites.size(), 1u);
    EXPECT_EQ(shell.emoji_sprite_bytes, 16u);
}

// Each shell numbers its own sprites: a second run's first emoji is its own first sprite, rendered anew.
TEST_F(EmojiText, SpritesBelongToTheirShell) {
    EXPECT_EQ(display(u8({kFire, kGrin})), u8({kSprite, kSprite + 1}));
    LauncherShell other;
    other.emoji_px = 20;
    emoji_set_renderer(other, FakeRenderer::render);
    char out[64];
    emoji_display(other, u8({kGrin}).c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), u8({kSprite}));
    // Two renders for the first shell and one for the other: the grin is rendered a second time
    // because the cache is not shared.
    EXPECT_EQ(FakeRenderer::calls, 3);
    ASSERT_EQ(other.emoji_sprites.size(), 1u);
    EXPECT_EQ(shell.emoji_sprites.size(), 2u);
    char back[kEmojiRestoreSize];
    emoji_restore(shell, out, back);
    EXPECT_EQ(std::string(back), u8({kFire})) << "the first shell reads the code point as its own sprite";
}

TEST_F(EmojiText, FailedRenderStaysTextAndIsNotRetried) {
    FakeRenderer::fail_first = kFire;
    const std::string fire = u8({kFire});
    EXPECT_EQ(display("x" + fire), "x" + fire);
    EXPECT_EQ(display(fire + fire), fire + fire);
    // Three places ask for the same sequence and the renderer is called once, so the failure is
    // remembered as well.
    EXPECT_EQ(FakeRenderer::calls, 1);
    EXPECT_EQ(display(u8({kGrin})), u8({kSprite + 1})) << "the failed sprite still took its index";
}

TEST_F(EmojiText, NoPixelHeightNoSprites) {
    shell.emoji_px = 0;
    EXPECT_EQ(display(u8({kGrin})), u8({kGrin}));
    // Without a height the renderer is not even asked and no entry is stored, so nothing is
    // remembered as a failure.
    EXPECT_EQ(FakeRenderer::calls, 0);
    EXPECT_TRUE(shell.emoji_sprites.empty());
}

TEST_F(EmojiText, CacheStopsAtItsLimit) {
    // True if the scan finds one sequence that covers the whole string. Each string in the list
    // then takes exactly one sprite, so its index in seqs is also its sprite number.
    auto whole_sequence = [](const std::string& s) {
        std::size_t start = 0, length = 0;
        return quarn_emoji_scan(s.data(), s.size(), 0, &start, &length) && start == 0 && length == s.size();
    };
    std::vector<std::string> seqs;
    // Pairs of the 26 regional indicators give 676 sequences. That is not enough to pass the
    // limit, so single emoji follow.
    for (uint32_t a = 0; a < 26; ++a)
        for (uint32_t b = 0; b < 26; ++b) seqs.push_back(u8({0x1F1E6 + a, 0x1F1E6 + b}));
    for (uint32_t cp = 0x1F300; cp < 0x1FAFF; ++cp)
        if (whole_sequence(u8({cp}))) seqs.push_back(u8({cp}));
    // The checks below use index 1030, so the list must be longer than that.
    ASSERT_GT(seqs.size(), 1030u);
    for (const std::string& s : seqs) ASSERT_TRUE(whole_sequence(s));
    for (const std::string& s : seqs) display(s);
    EXPECT_EQ(shell.emoji_sprites.size(), std::size_t(kEmojiMaxSprites));
    EXPECT_EQ(display(seqs[1030]), seqs[1030]) << "past the limit: plain text";
    EXPECT_EQ(display(seqs[0]), u8({kSprite})) << "the first sprites still show";
    // Index 1023 still has a sprite and 1030 has none, so the limit has to lie between them.
    EXPECT_EQ(display(seqs[1023]), u8({kSprite + 1023}));
}

TEST_F(EmojiText, PeerPrivateUseCharactersCannotShowASprite) {
    display(u8({kGrin})); // sprite U+E000 exists
    // A peer can send U+E000 itself, which here would draw the grin and restore to it. Private-use
    // characters in the incoming text are therefore replaced with U+FFFD before sprites are put
    // in.
    const std::string spoof = "evil " + u8({kSprite}) + u8({kSprite}) + u8({0x10FFFD});
    const std::string shown = display(spoof);
    EXPECT_EQ(shown, "evil " + u8({0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(restore(shown), shown) << "nothing restores to the grin";

    struct Case {
        std::string in, out;
    };
    // The cases sit on the edges of the 16-bit private-use area: U+E000 and U+F8FF are replaced,
    // while U+F900 just after it is kept. The higher planes count too, and broken UTF-8 passes
    // through unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {u8({0xF8FF}) + "x", u8({0xFFFD}) + "x"},
        {u8({0xDFFF + 1}) + u8({0xF900}), u8({0xFFFD, 0xF900})},
        {u8({0xFFFFE}), u8({0xFFFD})},
        {"\xF3\xB0\x80", "\xF3\xB0\x80"}, // a cut unit is not a character
        {"\xFF\xFE", "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        // The text is cleaned in place. The replacement takes three bytes and a private-use
        // character three or four, so the text cannot outgrow its buffer.
        np_clean_peer_text(buf.data(), buf.size());
        EXPECT_EQ(std::string(buf.data()), c.out);
    }
}

TEST_F(EmojiText, RestoreLeavesUnknownPrivateUseAndBoundsItsOutput) {
    display(u8({kGrin}));
    EXPECT_EQ(restore(u8({kSprite + 1})), u8({kSprite + 1})) << "beyond the sprite count: copied as it is";
    EXPECT_EQ(restore(u8({kSprite})), u8({kGrin}));
    // The sprite would become a four-byte emoji: 1021 + 4 = 1025 bytes, but 1023 fit before the
    // terminator. Half an emoji would be broken UTF-8.
    const std::string many = std::string(1021, 'a') + u8({kSprite});
    EXPECT_EQ(restore(many), std::string(1021, 'a')) << "a unit that does not fit is left out whole";
    EXPECT_EQ(restore(std::string(3000, 'b')).size(), 1023u);
}

TEST_F(EmojiText, InputCallbackTurnsTypedEmojiIntoSprites) {
    char buf[256];
    const std::string typed = "go " + u8({0x1F1EF, 0x1F1F5}) + " now"; // a flag: 8 bytes, one sprite of 3
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Flags = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = int(sizeof buf);
    data.UserData = &shell;
    data.BufTextLen = int(std::strlen(buf));
    // ImGui counts the cursor in bytes. The flag shrinks from 8 bytes to 3, so 11 has to become 6,
    // or the cursor would land in the middle of the text that follows.
    data.CursorPos = 3 + 8; // just after the flag
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "go " + u8({kSprite}) + " now");
    EXPECT_EQ(data.CursorPos, 6);
    EXPECT_EQ(data.SelectionStart, 6);
    // A second edit with nothing new changes nothing.
    const std::string before = buf;
    // The first edit has set this flag, so it is cleared by hand to show whether the second call
    // touches the buffer.
    data.BufDirty = false;
    emoji_input_callback(&data);
    EXPECT_EQ(std::string(buf), before);
    EXPECT_FALSE(data.BufDirty);
    // Other events are left alone.
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    // The buffer was refilled behind ImGui's back, so the length has to be brought into line with
    // it.
    data.BufTextLen = int(std::strlen(buf));
    data.EventFlag = ImGuiInputTextFlags_CallbackCompletion;
    emoji_input_callback(&data);
    EXPECT_EQ(std::string(buf), typed);
}

class ChatSend : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        emoji_reset_cache_for_tests(shell);
        emoji_set_renderer(shell, FakeRenderer::render);
        shell.emoji_px = 20;
        game = gba_game("chat_rom.cfg");
        game.netplay_enabled = 1;
        // The service table must be in game before the init below, and the shell is attached to
        // the model afterwards.
        game.netplay = np.table();
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        model->shell = &shell;
    }
    void TearDown() override {
        emoji_reset_cache_for_tests(shell);
        emoji_set_renderer(shell, nullptr);
        shell.emoji_px = 0;
        LauncherTempDir::TearDown();
    }
    FakeNetplay np;
    QuarnLauncherCGame game{};
    LauncherShell shell;
    std::unique_ptr<LauncherModel> model;
};

TEST_F(ChatSend, TrimsRestoresAndReportsFailure) {
    const ChatPanelIo io = np_lobby_chat_io(np.table());
    char edit[256];
    std::snprintf(edit, sizeof edit, "%s", "    ");
    // Trimming leaves nothing, so the function returns before it reaches the service.
    EXPECT_EQ(np_chat_send(model.get(), io, edit, "Not sent."), 0);
    EXPECT_STREQ(edit, "    ") << "only spaces: nothing sent, buffer kept";
    EXPECT_EQ(np.count("lobby_chat_send"), 0);

    char shown[256];
    // The line is converted first, as the input field would do it, so the send has to trim the
    // spaces and also turn the sprite back.
    emoji_display(shell, ("  hi " + u8({kGrin}) + "  ").c_str(), shown, sizeof shown);
    std::snprintf(edit, sizeof edit, "%s", shown);
    EXPECT_EQ(np_chat_send(model.get(), io, edit, "Not sent."), 1);
    EXPECT_EQ(np.last("lobby_chat_send")->texts[0], "hi " + u8({kGrin})) << "the service gets the emoji itself";
    EXPECT_STREQ(edit, "");

    // A result other than 0 from the service counts as a failure. The typed text then stays in the
    // buffer so that the user can try again, whereas a sent line empties it.
    np.results["lobby_chat_send"] = 1;
    std::snprintf(edit, sizeof edit, "%s", "again");
    EXPECT_EQ(np_chat_send(model.get(), io, edit, "Chat line not sent."), 0);
    EXPECT_STREQ(edit, "again");
    EXPECT_STREQ(model->np.status, "Chat line not sent.");
    np.null_slot("lobby_chat_send");
    // The chat functions are taken from the table again, now that the slot is empty. A missing
    // function is reported like a failed send.
    EXPECT_EQ(np_chat_send(model.get(), np_lobby_chat_io(np.table()), edit, "No chat."), 0);
    EXPECT_STREQ(model->np.status, "No chat.");
}

// Frames of the chat panel against hostile chat lines: no crash, balanced ImGui stacks, and
// the log scrolls when a new line arrives.
TEST_F(ChatSend, PanelFramesWithHostileLines) {
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(900, 600);
    // Keeps ImGui from reading or writing a settings file during the test.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which a frame needs and which a renderer
    // backend would otherwise take care of.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    LauncherTheme th{};
    launcher_theme_by_name(&th, "gba");
    char edit[256] = "";
    // Stamp of the newest line the panel has shown. It lives with the caller, so it lasts from
    // frame to frame.
    int32_t stamp = -1;
    uint8_t refocus = 1;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        np.results.clear();
        np.texts.clear();
        // The disorder comes from the seed, so a failure in one round can be repeated.
        np.chaos(seed);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("chat host");
        draw_chat_panel(model.get(), &th, np_server_chat_io(np.table()), "server_chat", "SERVER CHAT", "No messages yet.",
                        "Say hello", "Message not sent.", edit, &stamp, &refocus);
        ImGui::End();
        ImGui::Render();
        // A Begin without its End would leave a window on this stack, even if the panel returned
        // early because of bad data.
        EXPECT_EQ(ImGui::GetCurrentContext()->CurrentWindowStack.Size, 0);
    }
    // Takes back what the rounds above changed in the fake, so that the last frame sees one
    // well-formed line.
    np.restore_slots();
    np.results.clear();
    np.garbage = 0;
    np.unterminated = false;
    np.server_chat = {FakeNetplay::chat("Ann", "hello", 41)};
    ImGui::NewFrame();
    ImGui::Begin("chat host");
    draw_chat_panel(model.get(), &th, np_server_chat_io(np.table()), "server_chat", "SERVER CHAT", "", "", "", edit,
                    &stamp, &refocus);
    ImGui::End();
    ImGui::Render();
    // The panel has taken over the stamp of the new line. The difference from the stored value is
    // how it notices that something arrived.
    EXPECT_EQ(stamp, 41);
    ImGui::DestroyContext(ctx);
}

} // namespace
