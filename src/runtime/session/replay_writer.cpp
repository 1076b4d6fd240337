/*
 * Carries out replay file writes on a worker thread, fed through a ring buffer with one producer
 * and one consumer. Each public call packs a header and payload into one message, copies it into
 * the ring and publishes the new position; the worker handles messages in order and then releases
 * their space. A lasting failure on either side is kept in a shared status and stops further
 * messages, while a full ring refuses just the one call. A begin must precede snapshots, lines and
 * frames, which need open files. All calls must come from one thread, because the write position
 * is not atomic.
 */
#include "runtime/session/replay_writer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/bytes.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_segment.h"

namespace tolvane::debug {
namespace {

// Zero is no kind, so a header left at its defaults is refused by the worker instead of being
// taken for a message.
enum Kind : uint32_t { kBegin = 1, kSnapshot = 2, kLine = 3, kFrame = 4, kRemove = 5, kEnd = 6 };

// Ring positions wrap by masking, which is right only while kRingBytes is a power of two.
constexpr uint64_t kMask = ReplayWriter::kRingBytes - 1;
constexpr std::size_t kStdioBuffer = 64 * 1024;
// Flushes are at least 0.1 seconds apart, to keep small records from each causing a write; an idle
// worker looks for messages every 2 milliseconds.
constexpr uint64_t kFlushIntervalNs = 100'000'000;
constexpr uint64_t kIdlePollNs = 2'000'000;
// The largest file copied as a side file of a recording.
constexpr uint64_t kMaxSideFileBytes = 4ull << 20;

// The fixed-size front of every message. length counts the payload alone. Bit i of unchanged says
// that part i of a frame has no bytes in the payload, and its size then stays 0.
struct Header {
    uint32_t kind = 0;
    uint32_t parts = 0;
    uint64_t length = 0;
    uint64_t frame = 0;
    uint32_t snapshot_kind = 0;
    uint64_t sizes[ReplayWriter::kMaxParts] = {};
    uint32_t unchanged = 0;
};

constexpr auto& put32 = store_le32;
constexpr auto& put64 = store_le64;
constexpr auto& get32 = load_le32;
constexpr auto& get64 = load_le64;

// decode reads the same offsets, so both must change together. The sizes start at byte 32 and
// unchanged stands at 128, which leaves room for twelve sizes.
void encode(const Header& h, uint8_t out[ReplayWriter::kHeaderBytes]) {
    std::memset(out, 0, ReplayWriter::kHeaderBytes);
    put32(out + 0, h.kind);
    put32(out + 4, h.parts);
    put64(out + 8, h.length);
    put64(out + 16, h.frame);
    put32(out + 24, h.snapshot_kind);
    for (uint32_t i = 0; i < ReplayWriter::kMaxParts; ++i) put64(out + 32 + 8 * i, h.sizes[i]);
    put32(out + 128, h.unchanged);
}

Header decode(const uint8_t in[ReplayWriter::kHeaderBytes]) {
    Header h;
    h.kind = get32(in + 0);
    h.parts = get32(in + 4);
    h.length = get64(in + 8);
    h.frame = get64(in + 16);
    h.snapshot_kind = get32(in + 24);
    for (uint32_t i = 0; i < ReplayWriter::kMaxParts; ++i) h.sizes[i] = get64(in + 32 + 8 * i);
    h.unchanged = get32(in + 128);
    return h;
}

// Borrowed bytes that need to last only until enqueue returns, since enqueue copies them into the
// ring.
struct Piece {
    const void* data;
    uint64_t size;
};

// Four length bytes, little-endian, then the characters without a terminator: "abc" takes 7 bytes.
// PayloadReader::str is the counterpart.
void append_string(std::vector<uint8_t>& out, const std::string& s) {
    uint8_t n[4];
    put32(n, uint32_t(s.size()));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), s.begin(), s.end());
}

// Reads the length-prefixed strings of a begin message; false when one runs past the end.
struct PayloadReader {
    const std::vector<uint8_t>& bytes;
    std::size_t at = 0;
    bool u32(uint32_t* v) {
        // `at` never passes the end, so this difference cannot wrap, whereas adding an untested
        // length to `at` might.
        if (bytes.size() - at < 4) return false;
        *v = get32(bytes.data() + at);
        at += 4;
        return true;
    }
    bool str(std::string* s) {
        uint32_t n = 0;
        if (!u32(&n) || bytes.size() - at < n) return false;
        s->assign(reinterpret_cast<const char*>(bytes.data()) + at, n);
        at += n;
        return true;
    }
};

// A null file counts as closed, so callers need not know what is open. The pointer is cleared even
// after a failure, because fclose ends the stream either way and it must not be closed twice.
// Closing also writes out buffered bytes, so false can mean lost data.
bool close_file(std::FILE*& f) {
    if (!f) return true;
    const bool ok = std::fclose(f) == 0;
    f = nullptr;
    return ok;
}

bool write_all(std::FILE* f, const void* data, uint64_t size) {
    // Size 0 succeeds without touching data, which may then be null.
    return size == 0 || std::fwrite(data, 1, size_t(size), f) == size;
}

bool write_side_file(const std::string& content, const std::string& target);

// A missing source is no side file. Only an ordinary file of at most kMaxSideFileBytes is
// copied; the side file of any other source names it and says why it was not copied (a
// config.ini linked to /dev/zero once poured gigabytes into the recording). A failure to
// write the side file fails the copy.
bool copy_optional(const std::string& source, const std::string& target) {
    std::string why;
    std::FILE* in = tolvane::platform::open_regular_file(source, "rb", &why);
    if (!in) {
        // errno is read right after the failed open, before another call can overwrite it.
        if (errno == ENOENT) return true;
        return write_side_file("not copied: " + source + " (" + why + ")\n", target);
    }
    uint64_t size = 0;
    // This early test only saves work. The loop below counts the bytes actually read, which also
    // covers a file whose size is unknown or grows during the copy.
    if (tolvane::platform::open_file_size(in, &size) && size > kMaxSideFileBytes) {
        std::fclose(in);
        return write_side_file("not copied: " + source + " (larger than " + std::to_string(kMaxSideFileBytes >> 20) +
                                   " MiB)\n",
                               target);
    }
    std::FILE* out = tolvane::platform::open_regular_file(target, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char block[8192];
    bool ok = true;
    uint64_t copied = 0;
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in);
        if (n == 0) break;
        copied += n;
        if (copied > kMaxSideFileBytes) break;
        if (std::fwrite(block, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && !std::ferror(in);
    // fclose stands on the left so that it runs even when ok is already false; the other order
    // would leave the file open.
    ok = (std::fclose(in) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    // The target already holds the first part of the copy; write_side_file opens it for writing
    // anew and so replaces that part with the note.
    if (ok && copied > kMaxSideFileBytes)
        return write_side_file("not copied: " + source + " (larger than " + std::to_string(kMaxSideFileBytes >> 20) +
                                   " MiB)\n",
                               target);
    return ok;
}

bool write_side_file(const std::string& content, const std::string& target) {
    std::FILE* out = tolvane::platform::open_regular_file(target.c_str(), "wb");
    if (!out) return false;
    const bool wrote = write_all(out, content.data(), content.size());
    return (std::fclose(out) == 0) && wrote;
}

// A missing or empty text, a text without a leading number and a negative number all give 0,
// meaning no delay. Parsing stops at the first character that is no digit, so "250x" gives 250.
uint64_t test_delay_us(const platform::SwitchValue& delay) {
    const auto& v = delay.text();
    if (!v || v->empty()) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(v->c_str(), &end, 10);
    return n > 0 ? uint64_t(n) : 0;
}

} // namespace

// State of both threads. The caller alone changes write_pos, published, fell_behind and stop, and
// the worker alone changes read_pos and everything from the file pointers to dirty. Only the
// atomics may be read across the two sides while the worker runs.
struct ReplayWriter::Impl {
    std::vector<uint8_t> ring = std::vector<uint8_t>(kRingBytes, 0);
    std::atomic<uint64_t> read_pos{0};
    std::atomic<uint64_t> published{0};
    // 0 while all is well, 2 for a refused message, 3 for a failed file operation.
    std::atomic<uint32_t> status{0};
    // Set when the ring was full and cleared by the next message that fits, so unlike status it
    // does not last.
    uint8_t fell_behind = 0;
    std::atomic<bool> stop{false};
    uint64_t write_pos = 0;
    std::thread worker;
    uint8_t shut_down = 0;

    // Worker state.
    std::FILE* replay = nullptr;
    std::FILE* state = nullptr;
    // Where the next checkpoint will begin in the state file.
    uint64_t state_offset = 0;
    // Every byte written to the open segment file: its closing K line.
    ReplayHash segment_sum;
    // The last hash of each part, written again when a frame marks that part unchanged.
    uint64_t cached[kMaxParts] = {};
    std::vector<char> replay_buffer, state_buffer;
    uint64_t last_flush = 0;
    // Whether written bytes may still sit in the stdio buffers.
    bool dirty = false;
    // Set before the thread starts and not changed later, so it needs no atomic.
    uint64_t delay_us = 0;

    void set_status(uint32_t v) {
        uint32_t zero = 0;
        // Replaces only a zero, so the first failure stays the one reported.
        status.compare_exchange_strong(zero, v);
    }

    // One byte always stays free, because equal positions mean an empty ring. In a ring of 16,
    // read 5 and write 3 leave 1 byte, and equal positions leave 15. The acquire pairs with the
    // worker's release, so space is reused only after the worker has finished with it.
    uint64_t free_space() const { return (read_pos.load(std::memory_order_acquire) - write_pos - 1) & kMask; }

    // An empty piece (an empty side file, a record without bytes) may come with no buffer at all.
    void copy_in(uint64_t pos, const void* src, uint64_t n) {
        if (n == 0) return;
        const uint8_t* s = static_cast<const uint8_t*>(src);
        // A range that crosses the end is copied in two parts: in a ring of 16, five bytes at
        // position 14 become two at the end and three at the start.
        const uint64_t first = std::min(n, kRingBytes - pos);
        std::memcpy(ring.data() + pos, s, size_t(first));
        if (n > first) std::memcpy(ring.data(), s + first, size_t(n - first));
    }

    void copy_out(uint64_t pos, void* dst, uint64_t n) const {
        if (n == 0) return;
        uint8_t* d = static_cast<uint8_t*>(dst);
        const uint64_t first = std::min(n, kRingBytes - pos);
        std::memcpy(d, ring.data() + pos, size_t(first));
        if (n > first) std::memcpy(d + first, ring.data(), size_t(n - first));
    }

    bool enqueue(Header& h, const Piece* pieces, std::size_t count) {
        if (stop.load(std::memory_order_acquire)) return false;
        if (status.load(std::memory_order_acquire) != 0) return false;
        uint64_t length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Written as a subtraction so that huge sizes cannot overflow the sum. Each round
            // keeps length within the limit, so the right side cannot wrap either.
            if (pieces[i].size > kMaxMessageBytes - kHeaderBytes - length) {
                set_status(2);
                return false;
            }
            length += pieces[i].size;
        }
        h.length = length;
        // Nothing has been copied yet, so the refused message leaves no trace in the ring and a
        // later one can still succeed once the worker has caught up.
        if (free_space() < kHeaderBytes + length) {
            fell_behind = 1;
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (pieces[i].size != 0 && pieces[i].data == nullptr) {
                set_status(2);
                return false;
            }
        }
        uint8_t header[kHeaderBytes];
        encode(h, header);
        copy_in(write_pos, header, kHeaderBytes);
        uint64_t at = (write_pos + kHeaderBytes) & kMask;
        for (std::size_t i = 0; i < count; ++i) {
            copy_in(at, pieces[i].data, pieces[i].size);
            at = (at + pieces[i].size) & kMask;
        }
        write_pos = (write_pos + kHeaderBytes + length) & kMask;
        fell_behind = 0;
        // The release makes header and payload visible before the new position. Publishing any
        // earlier would let the worker read a half-copied message.
        published.store(write_pos, std::memory_order_release);
        return true;
    }

    // ---- worker -------------------------------------------------------------------------

    void hash_in_ring(ReplayHash& h, uint64_t pos, uint64_t n) const {
        // Hashing in two parts is sound because ReplayHash gives the same result however the bytes
        // are split.
        const uint64_t first = std::min(n, kRingBytes - pos);
        h.update(ring.data() + pos, first);
        if (n > first) h.update(ring.data(), n - first);
    }

    bool write_from_ring(std::FILE* f, uint64_t pos, uint64_t n) const {
        const uint64_t first = std::min(n, kRingBytes - pos);
        return write_all(f, ring.data() + pos, first) && (n == first || write_all(f, ring.data(), n - first));
    }

    // Text for the segment file, counted in its checksum.
    bool put_replay(const void* data, uint64_t n) {
        segment_sum.update(data, n);
        return write_all(replay, data, n);
    }

    bool put_replay_from_ring(uint64_t pos, uint64_t n) {
        hash_in_ring(segment_sum, pos, n);
        return write_from_ring(replay, pos, n);
    }

    // The segment's last line, the checksum of all before it, then both files closed.
    bool close_segment() {
        bool ok = true;
        if (replay) {
            const std::string k = format_checksum_record(segment_sum.finish());
            // Written directly and not through put_replay, since the checksum line must not count
            // itself.
            ok = write_all(replay, k.data(), k.size());
        }
        // Both results are held in variables so that both files are closed even when an earlier
        // step failed. With no segment open this does nothing and succeeds.
        const bool closed_state = close_file(state);
        return close_file(replay) && closed_state && ok;
    }

    // The segment is written under a passing name until its header is on disk and its
    // checkpoint file exists: a reader, or a run cut short, never finds a segment without them.
    bool open_segment(const std::string& path, const std::string& header) {
        const std::string passing = path + ".part";
        state = tolvane::platform::open_regular_file((path + ".state").c_str(), "wb");
        replay = tolvane::platform::open_regular_file(passing.c_str(), "wb");
        // A file that did open is not closed here: the false result travels up to run, whose
        // fail_worker closes it.
        if (!replay || !state) return false;
        // setvbuf must come before the first write to the stream. The buffers belong to Impl, so
        // they outlive the files that use them.
        std::setvbuf(replay, replay_buffer.data(), _IOFBF, replay_buffer.size());
        std::setvbuf(state, state_buffer.data(), _IOFBF, state_buffer.size());
        segment_sum = ReplayHash();
        // The header is flushed out of the buffer before the rename, so the final name never shows
        // a file without it. Later writes go on through the same open stream.
        if (put_replay(header.data(), header.size()) && std::fflush(replay) == 0 &&
            ::rename(passing.c_str(), path.c_str()) == 0)
            return true;
        platform::remove_file(passing);
        return false;
    }

    bool handle_begin(const Header& h, uint64_t at) {
        std::vector<uint8_t> bytes(size_t(h.length));
        copy_out(at, bytes.data(), h.length);
        PayloadReader r{bytes};
        std::string path, text;
        uint32_t copies = 0, writes = 0;
        if (!r.str(&path) || !r.str(&text) || !r.u32(&copies) || !r.u32(&writes)) return false;
        std::vector<Sidecar> copy_list, write_list;
        // The copies come first and the writes after them, in the order begin packed them; the
        // index alone tells them apart.
        for (uint32_t i = 0; i < copies + writes; ++i) {
            Sidecar s;
            if (!r.str(&s.source) || !r.str(&s.target)) return false;
            (i < copies ? copy_list : write_list).push_back(std::move(s));
        }
        // Closes a segment still open, so a begin may follow another without an end between them
        // and the earlier segment still gets its K line.
        if (!close_segment()) return false;
        // Hashes do not carry over into a new segment. Its first frame must therefore send every
        // part, as one marked unchanged would be written with hash 0.
        std::memset(cached, 0, sizeof cached);
        if (!open_segment(path, text)) return false;
        for (const Sidecar& c : copy_list)
            if (!copy_optional(c.source, c.target)) return false;
        for (const Sidecar& w : write_list)
            if (!write_side_file(w.source, w.target)) return false;
        state_offset = 0;
        return true;
    }

    bool handle_snapshot(const Header& h, uint64_t at) {
        if (!state || !replay) return false;
        // The bytes go out before the S line that points to them, so a failed write leaves no line
        // for a missing checkpoint.
        if (!write_from_ring(state, at, h.length)) return false;
        ReplayHash hash;
        hash_in_ring(hash, at, h.length);
        char text[96];
        const int n = std::snprintf(text, sizeof text, "S %llu %llu %016llx %c\n", (unsigned long long)state_offset,
                                    (unsigned long long)h.length, (unsigned long long)hash.finish(),
                                    char(h.snapshot_kind));
        // Checkpoints of 1000 and 500 bytes get offsets 0 and 1000, and the next would start at
        // 1500.
        state_offset += h.length;
        return put_replay(text, uint64_t(n));
    }

    bool handle_frame(const Header& h, uint64_t at) {
        if (!replay) return false;
        if (delay_us > 0) platform::sleep_ns(delay_us * 1000);
        // Each part takes a blank and 16 digits, hence 17; the 32 cover the letter, a frame number
        // of up to 20 digits and the line feed.
        char text[32 + kMaxParts * 17];
        int n = std::snprintf(text, sizeof text, "H %llu", (unsigned long long)h.frame);
        for (uint32_t i = 0; i < h.parts && i < kMaxParts; ++i) {
            // Unchanged parts have no bytes in the ring, so `at` moves only past those that were
            // sent. With parts of 100 bytes, unchanged and 50 bytes, the third starts at 100.
            if (!(h.unchanged & (1u << i))) {
                ReplayHash hash;
                hash_in_ring(hash, at, h.sizes[i]);
                at = (at + h.sizes[i]) & kMask;
                cached[i] = hash.finish();
            }
            n += std::snprintf(text + n, sizeof text - size_t(n), " %016llx", (unsigned long long)cached[i]);
        }
        text[n++] = '\n';
        return put_replay(text, uint64_t(n));
    }

    // Removal goes through the queue so that it happens after the writes queued before it. A
    // failed removal stops the worker like any other failure.
    bool handle_remove(const Header& h, uint64_t at) {
        std::string path(size_t(h.length), '\0');
        copy_out(at, path.data(), h.length);
        return platform::remove_file(path);
    }

    // Carries out one message; sets dirty the way the message leaves the files.
    bool handle(const Header& h, uint64_t at) {
        switch (h.kind) {
        case kBegin:
            dirty = true;
            return handle_begin(h, at);
        case kSnapshot:
            dirty = true;
            return handle_snapshot(h, at);
        case kLine:
            dirty = true;
            return replay && put_replay_from_ring(at, h.length);
        case kFrame:
            dirty = true;
            return handle_frame(h, at);
        case kRemove:
            dirty = replay != nullptr;
            return handle_remove(h, at);
        case kEnd:
            dirty = false;
            return close_segment();
        default: return false;
        }
    }

    bool flush_due() {
        if (!dirty) return true;
        const uint64_t now = platform::monotonic_ns();
        if (now - last_flush < kFlushIntervalNs) return true;
        // The state file is flushed first, so the bytes of a checkpoint are handed over before a
        // flush of the line that names them.
        if (state && std::fflush(state) != 0) return false;
        if (replay && std::fflush(replay) != 0) return false;
        last_flush = now;
        // Stays dirty while messages are waiting. The relaxed load is enough, because this thread
        // is the one that writes read_pos.
        if (read_pos.load(std::memory_order_relaxed) == published.load(std::memory_order_acquire)) dirty = false;
        return true;
    }

    // No K line is written here, so a reader can tell the segment from a finished one. The status
    // comes first and makes enqueue refuse messages that nobody would read any more.
    void fail_worker() {
        set_status(3);
        close_file(state);
        close_file(replay);
    }

    void run() {
        replay_buffer.assign(kStdioBuffer, 0);
        state_buffer.assign(kStdioBuffer, 0);
        last_flush = platform::monotonic_ns();
        uint64_t read = 0;
        for (;;) {
            if (read == published.load(std::memory_order_acquire)) {
                if (!stop.load(std::memory_order_acquire)) {
                    platform::sleep_ns(kIdlePollNs);
                    // Flushing while idle matters: when no further message arrives, this is what
                    // brings the last records out of the buffers.
                    if (!flush_due()) return fail_worker();
                    continue;
                }
                // Stop was set after the last message was published: look once more.
                if (read != published.load(std::memory_order_acquire)) continue;
                if (!close_segment()) set_status(3);
                return;
            }
            uint8_t raw[kHeaderBytes];
            copy_out(read, raw, kHeaderBytes);
            const Header h = decode(raw);
            if (!handle(h, (read + kHeaderBytes) & kMask)) return fail_worker();
            read = (read + kHeaderBytes + h.length) & kMask;
            // Released only after handle returns, since the handlers read the payload straight
            // from the ring and the caller may overwrite it from now on.
            read_pos.store(read, std::memory_order_release);
            if (!flush_due()) return fail_worker();
        }
    }
};

std::unique_ptr<ReplayWriter> ReplayWriter::create(const platform::SwitchValue& test_delay) {
    std::unique_ptr<ReplayWriter> w(new ReplayWriter());
    w->impl_->delay_us = test_delay_us(test_delay);
    try {
        // The thread holds a pointer to Impl, which stays in place when the owning pointer moves.
        // The destructor joins the thread before Impl goes away.
        w->impl_->worker = std::thread([impl = w->impl_.get()] { impl->run(); });
    } catch (const std::system_error&) {
        // Without a thread there is no writer, so callers must check for null. Shutdown finds no
        // thread to join in this case.
        return nullptr;
    }
    return w;
}

ReplayWriter::ReplayWriter() : impl_(std::make_unique<Impl>()) {}

// Waits until the worker has written everything still queued, so destruction can take time.
ReplayWriter::~ReplayWriter() { shutdown(); }

// The payload is the path, the header text, both counts and then a source and target for each side
// file; handle_begin reads it in this order. True means only that the message was queued: a file
// error shows up later in status.
bool ReplayWriter::begin(const std::string& replay_path, const std::string& header_text,
                         const std::vector<Sidecar>& copies, const std::vector<Sidecar>& writes) {
    std::vector<uint8_t> payload;
    append_string(payload, replay_path);
    append_string(payload, header_text);
    uint8_t n[8];
    put32(n, uint32_t(copies.size()));
    put32(n + 4, uint32_t(writes.size()));
    payload.insert(payload.end(), n, n + 8);
    for (const auto* list : {&copies, &writes})
        for (const Sidecar& s : *list) {
            append_string(payload, s.source);
            append_string(payload, s.target);
        }
    Header h;
    h.kind = kBegin;
    const Piece p{payload.data(), payload.size()};
    return impl_->enqueue(h, &p, 1);
}

// The data is copied before this returns, so the caller may change or free it at once.
bool ReplayWriter::snapshot(const void* data, uint64_t size, char kind) {
    Header h;
    h.kind = kSnapshot;
    h.snapshot_kind = uint8_t(kind);
    const Piece p{data, size};
    return impl_->enqueue(h, &p, 1);
}

// The text is written as it comes, so it must bring its own line feed.
bool ReplayWriter::line(const std::string& text) {
    Header h;
    h.kind = kLine;
    const Piece p{text.data(), text.size()};
    return impl_->enqueue(h, &p, 1);
}

bool ReplayWriter::frame(uint64_t frame, const Part* parts, uint32_t count) {
    // This check comes first because count bounds both the pieces array and the bit shift below.
    if (count > kMaxParts || (count > 0 && parts == nullptr)) {
        impl_->set_status(2);
        return false;
    }
    Header h;
    h.kind = kFrame;
    h.parts = count;
    h.frame = frame;
    Piece pieces[kMaxParts];
    std::size_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The part keeps its index but sends no bytes, so pieces can hold fewer entries than
        // count.
        if (parts[i].unchanged) {
            h.unchanged |= 1u << i;
            continue;
        }
        h.sizes[i] = parts[i].size;
        pieces[n++] = Piece{parts[i].data, parts[i].size};
    }
    return impl_->enqueue(h, pieces, n);
}

bool ReplayWriter::remove(const std::string& path) {
    Header h;
    h.kind = kRemove;
    const Piece p{path.data(), path.size()};
    return impl_->enqueue(h, &p, 1);
}

// A message without payload. It still needs room for its header, so it too can be refused while
// the ring is full.
bool ReplayWriter::end() {
    Header h;
    h.kind = kEnd;
    return impl_->enqueue(h, nullptr, 0);
}

int ReplayWriter::status() const {
    const uint32_t s = impl_->status.load(std::memory_order_acquire);
    // Lasting failures come before falling behind, which is reported only while the latest attempt
    // found no room. Call this from the producing thread, as fell_behind is not atomic.
    if (s == 2 || s == 3) return int(s);
    return impl_->fell_behind ? 1 : 0;
}

const char* ReplayWriter::error() const {
    switch (status()) {
    case 1: return "replay disk writer fell behind; bounded queue full";
    case 2: return "invalid or oversized replay write";
    case 3: return "replay file write failed";
    default: return nullptr;
    }
}

uint64_t ReplayWriter::free_bytes() const { return impl_->free_space(); }

const char* ReplayWriter::shutdown() {
    if (!impl_->shut_down) {
        // Stop is set after the last message was published, and the worker leaves only once the
        // ring is empty, so queued messages are still written before the join returns. A second
        // call skips this and reports the same result.
        impl_->stop.store(true, std::memory_order_release);
        if (impl_->worker.joinable()) impl_->worker.join();
        impl_->shut_down = 1;
    }
    const uint32_t s = impl_->status.load(std::memory_order_acquire);
    if (s == 2) return "invalid or oversized replay write";
    if (s == 3) return "replay file write failed";
    return nullptr;
}

} // namespace tolvane::debug
