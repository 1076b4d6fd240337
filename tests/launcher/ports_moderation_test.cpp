// UDP port probes (on this machine only), endpoint texts, and the moderation file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/netplay/dormant/launcher_udp_port.h"
#include "launcher/netplay/dormant/quarn_moderation.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// A UDP port held on the loopback address for the test's lifetime.
struct HeldPort {
    int fd = -1;
    unsigned port = 0;
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed address asks for port 0, which makes the system choose a free port.
        // getsockname then tells which one it was, so the tests need no fixed number that another
        // program might hold.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If the bind fails, port stays 0. The test checks for that first, since probing port 0
        // would say nothing about a held port.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        }
    }
    // Closing the socket gives the port back, so the object has to live until the last probe that
    // expects the port to be busy.
    ~HeldPort() { close(fd); }
};

TEST(PortProbe, HeldPortIsBusy) {
    HeldPort held;
    ASSERT_NE(held.port, 0u);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    // The second argument is how many ports to try, counting the first. With 1 there is just the
    // held port, hence -1. With 32 the search moves on upwards and returns a higher number.
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
    const int next = launcher_udp_find_free_port(held.port, 32);
    EXPECT_GT(next, int(held.port));
    // Port 0 must be refused by its number, because binding to it succeeds on some other port.
    // 65536 is one past the largest port and would become 0 if cut to 16 bits.
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    EXPECT_EQ(lng_net_startup(), 0);
    // Near the top only the ports up to 65535 are tried.
    const int top = launcher_udp_find_free_port(65530, 32);
    // From 65530 there are six ports left, whatever the count of 32 says. Other programs may hold
    // all six, so -1 is accepted as well.
    EXPECT_TRUE(top == -1 || (top >= 65530 && top <= 65535));
}

TEST(PortProbe, GuestBind) {
    char buf[32];
    ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf).rfind("0.0.0.0:", 0), 0u);
    const int port = std::atoi(buf + 8);
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
}

// Reading falls back to 7777 when there is no text, no port, or a port outside 1 to 65535. The
// port follows the last colon, so "[::1]:9000" gives 9000, and reading stops at the first
// character that is no digit, so "8080x" gives 8080.
TEST(Endpoints, ReadAndRewriteThePort) {
    const struct {
        const char* text;
        int port;
    } reads[] = {{nullptr, 7777}, {"", 7777}, {"host", 7777}, {"host:", 7777}, {"host:0", 7777},
                 {"host:70000", 7777}, {"[::1]:9000", 9000}, {"1.2.3.4:8080x", 8080}};
    for (const auto& r : reads) EXPECT_EQ(launcher_endpoint_port(r.text), r.port) << (r.text ? r.text : "(null)");
    // Rewriting replaces the port or adds one, and an empty host becomes 0.0.0.0. "h:8000" needs 7
    // bytes, so sizes 5 and 3 give -1. On a failure the old text must remain whole, which is why
    // each row also states the text afterwards.
    const struct {
        const char* before;
        std::size_t size;
        int port;
        int result;
        const char* after;
    } writes[] = {{":1234", 64, 8000, 0, "0.0.0.0:8000"}, {"h", 64, 8000, 0, "h:8000"},
                  {"[::1]:9000", 64, 1, 0, "[::1]:1"},    {"h:1", 5, 8000, -1, "h:1"},
                  {"h:1", 3, 8000, -1, "h:1"},            {"h:1", 64, 0, -1, "h:1"}};
    for (const auto& w : writes) {
        char buf[64];
        // The call edits its buffer in place, so each row starts from a fresh copy. The array is
        // 64 bytes in each case; the smaller sizes are just what the function is told.
        std::strcpy(buf, w.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, w.size, w.port), w.result) << w.before;
        EXPECT_STREQ(buf, w.after);
    }
    // A host longer than 63 characters is cut and the call still returns 0: 80 letters go in, 63
    // come out in front of the new port.
    std::string long_host(80, 'h');
    char buf[128];
    std::strcpy(buf, (long_host + ":1").c_str());
    ASSERT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 2), 0);
    EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 2), -1);
}

// Each test starts with a zeroed list and calls quarn_moderation_load first, since that call also
// fixes which folder later changes are saved to.
class Moderation : public LauncherTempDir {
protected:
    QuarnModeration md_{};
};

// Flattens the list into "id|label|level" in stored order, so one comparison covers content, order
// and count. Level 1 is ignored and 2 is blocked. The buffers hold an id of 39 and a label of 63
// characters plus the terminator.
std::vector<std::string> entries(const QuarnModeration* md) {
    std::vector<std::string> out;
    for (int i = 0; i < quarn_moderation_count(md); ++i) {
        char id[40], label[64];
        int level = 0;
        quarn_moderation_get(md, i, id, sizeof id, label, sizeof label, &level);
        out.push_back(std::string(id) + "|" + label + "|" + std::to_string(level));
    }
    return out;
}

// Lines before the first section or under an unknown one are skipped, and section names are
// case-sensitive, so "[Blocked]" is unknown. "b2" alone is an id with an empty label, while
// "=nolabel" has no id and is dropped. The first "=" splits a line, so Carol's label keeps the
// second one. A 40-character id is dropped whole, but a long label is cut to 63.
TEST_F(Moderation, FileIsReadAsWritten) {
    const std::string id40(40, 'x'), id39(39, 'y'), label100(100, 'l');
    put("moderation.ini", "acct0 = Ignored before section\n[ignored]\n  a1 = Alice  \n\t# comment\n; also\nb2\n=nolabel\n" +
                              id40 + " = too long\n" + id39 + " = " + label100 + "\n[Blocked]\nz9 = not a section of ours\n"
                              "[blocked]\nc3 = Carol = the third\r\na1 = dup\n[other]\nd4 = ignored\n");
    quarn_moderation_load(&md_, dir.c_str());
    EXPECT_EQ(entries(&md_),
              (std::vector<std::string>{"a1|Alice|1", "b2||1", id39 + "|" + label100.substr(0, 63) + "|1",
                                        "c3|Carol = the third|2", "a1|dup|2"}));
    EXPECT_EQ(quarn_moderation_level(&md_, "a1"), 1); // the first entry decides
    EXPECT_EQ(quarn_moderation_is_blocked(&md_, "c3"), 1);
    // Blocked includes ignored: c3 stands in the blocked section alone, yet both questions get a
    // yes.
    EXPECT_EQ(quarn_moderation_is_ignored(&md_, "c3"), 1);
    EXPECT_EQ(quarn_moderation_level(&md_, "z9"), 0);
    EXPECT_EQ(quarn_moderation_level(&md_, ""), 0);
    EXPECT_EQ(quarn_moderation_level(&md_, nullptr), 0);
    EXPECT_EQ(quarn_moderation_level(&md_, "C3"), 0);
    char id[40];
    // Five entries were read, so 4 is the last valid index. An index past either end returns 0.
    EXPECT_EQ(quarn_moderation_get(&md_, 5, id, sizeof id, nullptr, 0, nullptr), 0);
    EXPECT_EQ(quarn_moderation_get(&md_, -1, id, sizeof id, nullptr, 0, nullptr), 0);
}

TEST_F(Moderation, ChangesAreSavedAtOnceAndKeepOtherSections) {
    put("moderation.ini", "[ignored]\na1 = A\nb2 = B\nc3 = C\n[notes]\nmine = 1\n");
    quarn_moderation_load(&md_, dir.c_str());
    // Level 0 removes an entry. From a1, b2, c3 the removal leaves c3, b2, so an index taken
    // before a removal may name a different player afterwards.
    quarn_moderation_set(&md_, "a1", nullptr, 0); // the last entry moves into its place
    EXPECT_EQ(entries(&md_), (std::vector<std::string>{"c3|C|1", "b2|B|1"}));
    quarn_moderation_set(&md_, "b2", "", 2); // an empty label keeps the old one
    // Line breaks are taken out of the label. Otherwise this one would write a "[blocked]" line
    // and an entry "x" of its own into the file.
    quarn_moderation_set(&md_, "d4", "Dee\n[blocked]\nx = y", 2);
    const std::string text = get("moderation.ini");
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n#\n", 0), 0u);
    // No save call was made, so the changes wrote the file themselves. Ignored entries come first,
    // then blocked ones, then sections the launcher does not know, carried over with their lines.
    EXPECT_NE(text.find("# Written by the launcher; safe to edit by hand while it is closed.\n\n[ignored]\nc3 = C\n\n"
                        "[blocked]\nb2 = B\nd4 = Dee[blocked]x = y\n\n[notes]\nmine = 1\n"),
              std::string::npos);
    quarn_moderation_load(&md_, dir.c_str());
    EXPECT_EQ(entries(&md_), (std::vector<std::string>{"c3|C|1", "b2|B|2", "d4|Dee[blocked]x = y|2"}));
    EXPECT_FALSE(std::filesystem::exists("moderation.ini.tmp"));
}

// An id with "=", ";" or a line break could not be read back from the file as the same id, and 40
// characters is one more than fits. Such ids are refused whole rather than shortened, because a
// shortened id could name another account.
TEST_F(Moderation, IdsThatCannotBeStoredAreRefused) {
    quarn_moderation_load(&md_, dir.c_str());
    testing::internal::CaptureStderr();
    for (const std::string& bad : {std::string(40, 'x'), std::string("a=b"), std::string("a;b"), std::string("a\nb")})
        quarn_moderation_set(&md_, bad.c_str(), "label", 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] moderation: account id refused"), std::string::npos);
    EXPECT_EQ(quarn_moderation_count(&md_), 0);
    quarn_moderation_set(&md_, std::string(39, 'k').c_str(), "ok", 2);
    quarn_moderation_set(&md_, "new", "ok", 0); // removing what is not there does nothing
    EXPECT_EQ(quarn_moderation_count(&md_), 1);
}

// The return value is the full length without the terminator, whatever the buffer size: ids of 3,
// 2 and 4 characters plus two separators make 11. "quiet" is at level 1 and is left out. A caller
// asks with a null buffer first and then allocates one byte more.
TEST_F(Moderation, BlockedListIsSizedFromTheList) {
    quarn_moderation_load(&md_, dir.c_str());
    EXPECT_EQ(quarn_moderation_blocked_list(&md_, nullptr, 0), 0u);
    quarn_moderation_set(&md_, "aaa", "", 2);
    quarn_moderation_set(&md_, "quiet", "", 1);
    quarn_moderation_set(&md_, "bb", "", 2);
    quarn_moderation_set(&md_, "cccc", "", 2);
    const std::size_t need = quarn_moderation_blocked_list(&md_, nullptr, 0);
    EXPECT_EQ(need, 11u);
    std::vector<char> buf(need + 1, 'x');
    EXPECT_EQ(quarn_moderation_blocked_list(&md_, buf.data(), buf.size()), need);
    EXPECT_STREQ(buf.data(), "aaa;bb;cccc");
    // Seven characters would fit here, and a plain cut would give "aaa;bb;". The expected "aaa;bb"
    // shows that the list ends after a whole id, with no separator left hanging.
    char small[8];
    EXPECT_EQ(quarn_moderation_blocked_list(&md_, small, sizeof small), need); // at or above the size: cut
    EXPECT_STREQ(small, "aaa;bb");
    // One byte has room for just the terminator, which must still be written.
    char one[1] = {'x'};
    quarn_moderation_blocked_list(&md_, one, 1);
    EXPECT_EQ(one[0], 0);
}

TEST_F(Moderation, LivesInTheUsersSettingsFolderAndReportsAFailedSave) {
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    // A null folder selects the user's settings folder, found through XDG_CONFIG_HOME, so the
    // variable has to be set before this call.
    quarn_moderation_load(&md_, nullptr);
    const std::string path = quarn_moderation_path(&md_);
    EXPECT_EQ(path.rfind((dir / "xdg").string() + "/", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 15), "/moderation.ini");
    quarn_moderation_set(&md_, "acct", "Someone", 1);
    EXPECT_TRUE(std::filesystem::exists(path)); // the folder was made
    // A folder in the way of the file: the save fails and says so.
    std::filesystem::create_directories("blocked/moderation.ini");
    quarn_moderation_load(&md_, (dir / "blocked").c_str());
    testing::internal::CaptureStderr();
    // The folder named moderation.ini cannot be replaced by a file, so an explicit save returns
    // -1. quarn_moderation_set returns nothing that is checked here; its failed save can be seen
    // on stderr.
    EXPECT_EQ(quarn_moderation_save(&md_), -1);
    quarn_moderation_set(&md_, "x", "y", 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] moderation: "), std::string::npos);
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
