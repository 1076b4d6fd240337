#pragma once
// The diagnostics recording's disk writer. The emulation thread hands every record to a fixed
// 32 MiB single-producer/single-consumer byte ring and never waits; one worker thread drains
// the ring in order: it opens and closes each segment's files, appends text lines and
// checkpoint images, hashes checkpoints and frame fingerprint parts (adding the "S" and "H"
// lines itself), writes the segment's side files and deletes evicted files. A message that
// does not fit is dropped and the writer reports that it fell behind.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace tolvane::debug {

class ReplayWriter {
public:
    static constexpr uint64_t kRingBytes = uint64_t(1) << 25;
    static constexpr uint64_t kHeaderBytes = 136;
    static constexpr uint64_t kMaxMessageBytes = kRingBytes - 1; // header included
    static constexpr uint32_t kMaxParts = 12;

    // One fingerprint part of a frame. An unchanged part queues no bytes: the worker repeats
    // the hash it computed last for the same part number in this segment.
    struct Part {
        const void* data = nullptr;
        uint64_t size = 0;
        bool unchanged = false;
    };
    // A side file made with a segment's begin: in the copy list source is a path to copy (an
    // ordinary file of at most 4 MiB; for any other the side file names the source and says why
    // it was not copied; a missing source makes none), in the write list it is the literal
    // content; target is the destination path in both.
    struct Sidecar {
        std::string source;
        std::string target;
    };

    // A writer with a running worker; empty when the thread cannot be started.
    // test_delay: microseconds each write is slowed by (tests of a slow disk); unset for none.
    static std::unique_ptr<ReplayWriter> create(const platform::SwitchValue& test_delay = {});
    // A ring without a worker (nothing is ever written); only create gives a working writer.
    ReplayWriter();
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    // Producer side (one thread). Each returns true when the message is queued; none blocks.
    bool begin(const std::string& replay_path, const std::string& header_text, const std::vector<Sidecar>& copies,
               const std::vector<Sidecar>& writes);
    bool snapshot(const void* data, uint64_t size, char kind);
    bool line(const std::string& text);
    bool frame(uint64_t frame, const Part* parts, uint32_t count);
    bool remove(const std::string& path);
    bool end();

    // 0 ok, 1 the last queuing call found no room, 2 invalid write, 3 write failed (2 and 3
    // last for good and win over 1).
    int status() const;
    const char* error() const;
    uint64_t free_bytes() const;
    // Writes everything queued, stops and joins the worker; the text of status 2 or 3, or null.
    const char* shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvane::debug
