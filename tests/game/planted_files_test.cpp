// Files planted where the program writes or reads its own: links and pipes under the names of
// its temporary files, through the real program over the session's probe cartridge.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "debug_session.h"
#include "probe_cartridge.h"

using program_test::DebugSession;
using program_test::has_line;
using program_test::Probe;
using program_test::Scratch;
namespace fs = std::filesystem;

// A link or a pipe under the name of the battery's temporary file: the save is written beside
// its target, the link's target outside the folder keeps its bytes, and the pipe blocks nothing.
TEST(PlantedFiles, TemporaryOfTheSaveIsMadeAfresh) {
    Scratch s("planted_save_tmp");
    Probe p(s);
    const fs::path outside = s.write("outside/precious.txt", "precious");
    const fs::path tmp = p.save.string() + ".tmp";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"link", [&] { fs::create_symlink(outside, tmp); }},
        {"dangling link", [&] { fs::create_symlink(s.dir / "outside" / "new.txt", tmp); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(p.save);
        fs::remove(tmp);
        c.plant();
        auto r = s.run({"--no-window", "--frames", "3", p.toml.string()}, {}, {}, 30000);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(has_line(r.output, "save_flushed path=\"" + p.save.string() + "\"")) << r.output;
        EXPECT_EQ(program_test::read_text(p.save).substr(0, 4), "PRBE");
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
        EXPECT_TRUE(program_test::read_text(outside) == "precious") << "written through the planted link";
        EXPECT_FALSE(fs::exists(s.dir / "outside" / "new.txt"));
    }
}

// The same for a state the debug server saves: the state is written in the state folder, the
// link planted under its temporary name is not followed.
TEST(PlantedFiles, TemporaryOfADebugSavestateIsMadeAfresh) {
    Scratch s("planted_state_tmp");
    Probe p(s);
    const fs::path outside = s.write("outside/precious.txt", "precious");
    const fs::path states = s.dir / "states";
    fs::create_directories(states);
    fs::create_symlink(outside, states / "one.state.tmp");
    DebugSession d(s, {"--state-dir", states.string(), p.toml.string()}, {});
    ASSERT_TRUE(d.connected()) << d.output();
    EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":2})").find(R"("ok":true)"), 1u);
    EXPECT_EQ(d.ask(R"({"cmd":"savestate_save","path":"one.state"})").find(R"("ok":true)"), 1u) << d.output();
    EXPECT_EQ(d.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(d.wait_exit(), 0) << d.output();
    EXPECT_TRUE(program_test::read_text(outside) == "precious") << "written through the planted link";
    EXPECT_EQ(program_test::read_text(states / "one.state").substr(0, 4), "GBAS");
    EXPECT_FALSE(fs::exists(fs::symlink_status(states / "one.state.tmp")));
}

// Names a debug client gives and links planted in the state folder: an escaped character in a
// name is the character it stands for (a NUL refused with its own reason), and an entry that is
// a link leading out of the folder is neither loaded from nor written through; one that leads
// to a file inside the folder is an ordinary name.
TEST(PlantedFiles, StateFolderNamesAndLinks) {
    Scratch s("planted_state_links");
    Probe p(s);
    const fs::path states = s.dir / "states";
    fs::create_directories(states);
    DebugSession d(s, {"--state-dir", states.string(), p.toml.string()}, {});
    ASSERT_TRUE(d.connected()) << d.output();
    EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":2})").find(R"("ok":true)"), 1u);
    EXPECT_EQ(d.ask(R"({"cmd":"savestate_save","path":"inside.state"})").find(R"("ok":true)"), 1u) << d.output();
    // A good state outside the folder, and links to it and to the one inside.
    fs::copy_file(states / "inside.state", s.dir / "outside.state");
    const std::string outside_bytes = program_test::read_text(s.dir / "outside.state");
    fs::create_symlink(s.dir / "outside.state", states / "out.state");
    fs::create_symlink("inside.state", states / "in.state");
    fs::create_symlink(s.dir / "outside.fp", states / "out.fp");
    struct Case {
        const char* request;
        std::string reply;
    };
    const std::string leads_out = "is a link that leads outside the state folder";
    const Case cases[] = {
        {R"({"cmd":"savestate_load","path":"out.state"})",
         R"({"ok":false,"error":"state file )" + (states / "out.state").string() + " " + leads_out + "\"}"},
        {R"({"cmd":"fp_save","path":"out.fp"})",
         R"({"ok":false,"error":"state file )" + (states / "out.fp").string() + " " + leads_out + "\"}"},
        {R"({"cmd":"savestate_save","path":"nul\u0000x"})",
         R"({"ok":false,"error":"state name holds a NUL character, which no file name may hold"})"},
        {R"({"cmd":"savestate_load","path":"in.state"})", R"({"ok":true,"pc":)"},
        {R"({"cmd":"savestate_save","path":"caf\u00e9.state"})", R"({"ok":true,"saved":)"},
        {R"({"cmd":"savestate_save","path":"\ud83d\ude00.state"})", R"({"ok":true,"saved":)"},
        {R"({"cmd":"savestate_save","path":"half\ud83d.state"})", R"({"ok":false,"error":"missing path"})"},
    };
    for (const Case& c : cases) {
        const std::string reply = d.ask(c.request);
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.request;
    }
    EXPECT_EQ(d.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(d.wait_exit(), 0) << d.output();
    EXPECT_FALSE(fs::exists(s.dir / "outside.fp"));
    EXPECT_TRUE(program_test::read_text(s.dir / "outside.state") == outside_bytes);
    EXPECT_TRUE(fs::is_regular_file(states / "caf\xC3\xA9.state"));
    EXPECT_TRUE(fs::is_regular_file(states / "\xF0\x9F\x98\x80.state"));
    for (const auto& e : fs::directory_iterator(states))
        EXPECT_EQ(e.path().filename().string().find("u00"), std::string::npos) << e.path();
}

// Pipes where the program reads a setting or writes a trace or a dump: nothing waits for a
// peer that never comes. A setting falls back to its default; an output that cannot be
// written says so and fails the run, as any unwritable output does.
TEST(PlantedFiles, PipesWhereFilesAreExpectedBlockNothing) {
    Scratch s("planted_pipes");
    Probe p(s);
    auto pipe_at = [&](const std::string& rel) {
        const fs::path at = s.dir / rel;
        fs::remove(at);
        EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
        return at.string();
    };
    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        int exit_code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"config.ini beside the program and in the settings folder", {}, {}, 0, "bounded_run "},
        {"memory trace", {}, {"TOLVANE_WRAM_TRACE=" + pipe_at("trace.jsonl")}, 1,
         "[tolvane:runtime] could not create memory trace \"" + (s.dir / "trace.jsonl").string() + "\""},
        {"internal RAM dump", {}, {"TOLVANE_IWRAM_DUMP=" + pipe_at("iwram.bin")}, 1,
         "[tolvane:runtime] could not write IWRAM dump \"" + (s.dir / "iwram.bin").string() + "\""},
        {"frame picture", {"--dump-png", pipe_at("frame.png")}, {}, 1,
         "[tolvane:runtime] failed to write " + (s.dir / "frame.png").string()},
    };
    pipe_at("config.ini");
    fs::create_directories(s.settings());
    pipe_at(fs::relative(s.settings() / "config.ini", s.dir).string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--no-window", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(p.toml.string());
        auto r = s.run(args, {}, c.env, 30000);
        ASSERT_FALSE(r.timed_out) << r.output;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_TRUE(has_line(r.output, c.line)) << r.output;
        EXPECT_TRUE(has_line(r.output, "\nfinal_pc=0x")) << r.output;
    }
}

// A state file damaged on the disk (bytes changed inside a memory image, where every check of
// its structure still passes) is refused at start-up instead of loading as valid.
TEST(PlantedFiles, ADamagedStateFileIsRefused) {
    Scratch s("planted_damaged_state");
    Probe p(s);
    const fs::path state = s.dir / "run.state";
    auto first = s.run({"--no-window", "--frames", "30", "--dump-state", state.string(), p.toml.string()});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    std::string bytes = program_test::read_text(state);
    ASSERT_GT(bytes.size(), 100000u);
    auto good = s.run({"--no-window", "--frames", "1", "--load-state", state.string(), p.toml.string()});
    ASSERT_EQ(good.exit_code, 0) << good.output;
    for (std::size_t i = 0; i < 16; ++i) bytes[50000 + i] = char(bytes[50000 + i] ^ 0x5A);
    s.write("run.state", bytes);
    auto r = s.run({"--no-window", "--frames", "1", "--load-state", state.string(), p.toml.string()});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] --load-state \"" + state.string() +
                                       "\" failed: snapshot: checksum mismatch (the state file is damaged)"))
        << r.output;
}

// A state of the older container version, which carries no checksum: it still loads, and the
// load says once that damage to it cannot be ruled out.
TEST(PlantedFiles, AnOlderStateLoadsWithItsWarning) {
    Scratch s("planted_older_state");
    Probe p(s);
    const fs::path state = s.dir / "run.state";
    auto first = s.run({"--no-window", "--frames", "30", "--dump-state", state.string(), p.toml.string()});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    std::string bytes = program_test::read_text(state);
    ASSERT_EQ(bytes.substr(0, 5), std::string("GBAS\x06", 5));
    // The same sections behind the version 5 header, which ends with the section count.
    bytes[4] = 5;
    bytes.erase(52, 8);
    s.write("run.state", bytes);
    auto r = s.run({"--no-window", "--frames", "1", "--load-state", state.string(), p.toml.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string warning = "[tolvane:runtime] warning: " + state.string() +
                                ": the state is of the older version 5, which carries no checksum, so damage to it "
                                "cannot be ruled out\n";
    EXPECT_TRUE(has_line(r.output, warning)) << r.output;
    EXPECT_EQ(r.output.find(warning), r.output.rfind(warning)) << "said once";
}

// A recording's side files: made once per session, not once per segment, only from ordinary
// files of at most 4 MiB. A config.ini linked to /dev/zero and a mod state of 5 MiB are named
// in their side files instead of copied, and the recording goes on.
TEST(PlantedFiles, RecordingSideFilesAreMadeOncePerSessionAndBounded) {
    Scratch s("planted_side_files");
    Probe p(s);
    fs::create_directories(s.settings());
    fs::create_symlink("/dev/zero", s.settings() / "config.ini");
    s.write("mods/state.toml", std::string((5u << 20), '#'));
    const fs::path replays = s.dir / "replays";
    auto r = s.run({"--no-window", "--frames", "1300", p.toml.string()}, {}, {"TOLVANE_DIAGNOSTICS=1",
                   "TOLVANE_DIAGNOSTICS_DIR=" + replays.string()}, 60000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(has_line(r.output, "replay capture stopped")) << r.output;
    std::map<std::string, std::vector<fs::path>> by_suffix;
    uint64_t total = 0;
    int segments = 0;
    for (const auto& e : fs::directory_iterator(replays)) {
        const std::string name = e.path().filename().string();
        total += fs::file_size(e.path());
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".replay") == 0) ++segments;
        for (const char* suffix : {".config.ini", ".game.toml", ".mods.toml", ".args.txt"})
            if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                by_suffix[suffix].push_back(e.path());
    }
    EXPECT_GE(segments, 3) << "1300 frames fill three segments of 600";
    for (const char* suffix : {".config.ini", ".game.toml", ".mods.toml", ".args.txt"})
        ASSERT_EQ(by_suffix[suffix].size(), 1u) << suffix;
    EXPECT_EQ(program_test::read_text(by_suffix[".config.ini"][0]),
              "not copied: " + (s.settings() / "config.ini").string() + " (not a regular file)\n");
    EXPECT_EQ(program_test::read_text(by_suffix[".mods.toml"][0]),
              "not copied: " + (s.dir / "mods" / "state.toml").string() + " (larger than 4 MiB)\n");
    EXPECT_EQ(program_test::read_text(by_suffix[".game.toml"][0]), program_test::read_text(p.toml));
    EXPECT_LT(total, 64ull << 20) << "the recording folder holds " << total << " bytes";
}
