// A diagnostics recording played through the session's player against a small console: the
// header checks, the strict record parsers, the checkpoint file behind every S record, the
// step to the next segment, and the verdict. Whatever the files hold, the player ends in at
// most one verdict within a bounded number of frames, and a refused recording prints why.
//
// An input is up to four pieces, each ending in the line feed before a "%%" line: segment 1,
// its ".state" file, segment 2, its ".state" file. A missing piece (an empty state piece too)
// is a missing file. A state piece whose first byte is odd is the console's own first state
// followed by the rest of the piece (a whole state is half a megabyte: this way a seed names
// a checkpoint that loads); otherwise the rest of the piece is the whole file. Each input
// starts from that first state.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "gba/gba_console.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/session/diagnostic_replay.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/replay_host.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_states.h"
#include "runtime/session/snapshot.h"

namespace {

// Frames one input may run: enough for the seeds to end in a match, across two segments.
constexpr int kMaxFrames = 6;
constexpr std::string_view kSeparator = "\n%%\n";

void require(bool ok, const char* what, const std::string& detail = "") {
    if (ok) return;
    std::fprintf(stderr, "replay segment fuzz: %s%s%s\n", what, detail.empty() ? "" : "\n", detail.c_str());
    std::abort();
}

struct Machine {
    std::unique_ptr<gba::GbaConsole> console;
    tolvane::SessionCounters counters;
    std::unique_ptr<tolvane::InputArbiter> keys;
    std::unique_ptr<tolvane::SessionStates> states;
    tolvane::ReplayBinding binding;
    std::vector<uint8_t> first;

    tolvane::DiagnosticReplayHost host() {
        tolvane::DiagnosticReplayHost h = tolvane::make_replay_host(binding);
        // A divergence would save the machine into the working folder, where libFuzzer keeps
        // its findings; the dump is not what this target reads.
        h.save_machine_state = [](std::vector<uint8_t>&, std::string& error) {
            error = "not saved by the fuzz target";
            return false;
        };
        return h;
    }
};

Machine* g_machine = nullptr;

// The player's lines for one input; sanitizer reports still go to the real stderr (set up
// once in LLVMFuzzerInitialize), so a finding keeps its report.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        fd_ = memfd_create("replay-segment-stderr", 0);
        saved_ = dup(2);
        require(fd_ >= 0 && saved_ >= 0 && dup2(fd_, 2) == 2, "cannot capture stderr");
    }
    std::string finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        char buffer[4096];
        lseek(fd_, 0, SEEK_SET);
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        close(fd_);
        return text;
    }

private:
    int fd_ = -1, saved_ = -1;
};

std::vector<std::string> pieces_of(std::string_view input) {
    std::vector<std::string> pieces;
    while (pieces.size() < 3) {
        const std::size_t at = input.find(kSeparator);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(input.substr(0, at + 1));
        input.remove_prefix(at + kSeparator.size());
    }
    pieces.emplace_back(input);
    return pieces;
}

void put_state(const std::string& path, const std::string& piece, const Machine& m) {
    if (piece.empty()) return;
    std::string bytes;
    if (piece[0] & 1) bytes.assign(m.first.begin(), m.first.end());
    bytes.append(piece, 1);
    fuzz::put(path, bytes);
}

constexpr std::string_view kFailedLine = "[tolvane:diagnostics] replay FAILED at frame ";
constexpr std::string_view kMatchedLine = "[tolvane:diagnostics] replay MATCHED: ";

// The lines that begin so; a verdict's words inside an echoed record do not count.
std::vector<std::string> lines_starting(const std::string& text, std::string_view start) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, start.size(), start) == 0) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The reason after "replay FAILED at frame N: ".
std::string failure_reason(const std::string& line) {
    const std::size_t colon = line.find(": ", kFailedLine.size());
    return colon == std::string::npos ? std::string() : line.substr(colon + 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(dup(2))));
    tolvane::runtime_reset_state();
    g_machine = new Machine;
    Machine& m = *g_machine;
    m.console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(0x1000, 0), gba::GbaBios{});
    // A clock that stands still, so every input's machine is the same bytes.
    m.console->bus().rtc.set_emulated_clock(1700000000, 0);
    tolvane::set_active_console(m.console.get());
    runtime_init(&m.console->bus());
    gba::bios_hle_boot_skip(0x08000000);
    const std::string rom = (fuzz::scratch() / "game.gba").string();
    m.keys = std::make_unique<tolvane::InputArbiter>(&m.console->bus().io);
    m.states = std::make_unique<tolvane::SessionStates>(*m.console, std::string(40, '0'), m.counters,
                                                        tolvane::StateFiles("", rom), nullptr, *m.keys);
    m.binding.console = m.console.get();
    m.binding.states = m.states.get();
    m.binding.counters = &m.counters;
    m.binding.keys = m.keys.get();
    std::string error;
    require(tolvane::debug::save_state_bytes(&m.first, m.states->context(), &error), "cannot save the first state",
            error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& m = *g_machine;
    fuzz::clear_scratch();
    std::string error;
    require(m.host().load_machine_state(m.first, error), "the first state does not load again", error);

    const std::vector<std::string> pieces = pieces_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string stem = (fuzz::scratch() / "session").string();
    const std::string segment1 = tolvane::segment_path(stem, 1);
    fuzz::put(segment1, pieces[0]);
    if (pieces.size() > 1) put_state(segment1 + ".state", pieces[1], m);
    if (pieces.size() > 2) fuzz::put(tolvane::segment_path(stem, 2), pieces[2]);
    if (pieces.size() > 3) put_state(tolvane::segment_path(stem, 2) + ".state", pieces[3], m);

    tolvane::DiagnosticReplayConfig config;
    config.rom_identity = std::string(40, '0');
    config.build_revision = "fuzz";
    config.executable_hash = "0";
    config.view_limits = {1280, 864};

    StderrCapture capture;
    bool started = false, ended = false, failed = false;
    {
        tolvane::DiagnosticReplay player;
        started = player.start_playback(segment1, config, m.host());
        if (started) {
            // As the session does: a boundary at the first present, then one after every frame.
            tolvane::ReplayFrameBoundary boundary;
            boundary.replay = &player;
            boundary.console = m.console.get();
            boundary.reset(m.console->ppu().frame_count);
            player.frame_begin('h');
            for (int i = 0; i < kMaxFrames && !player.ended() && !player.failed(); ++i) {
                m.console->step(gba::kPpuCyclesPerFrame);
                boundary.step('h');
            }
        }
        player.shutdown();
        ended = player.ended();
        failed = player.failed();
    }
    const std::string text = capture.finish();

    require(!(ended && failed), "the playback both matched and failed", text);
    const std::vector<std::string> failures = lines_starting(text, kFailedLine);
    const std::vector<std::string> matches = lines_starting(text, kMatchedLine);
    require(failures.size() + matches.size() <= 1, "more than one verdict", text);
    require(started || failed, "a refused recording is not marked as failed", text);
    require(ended == (matches.size() == 1), "a match and its line disagree", text);
    require(failed == (failures.size() == 1), "a failure and its line disagree", text);
    if (failed) require(!failure_reason(failures[0]).empty(), "a refused recording does not say why", text);
    return 0;
}
