// Dormant: only the ROM patch of a descriptor that offers one uses these engines, and this
// program's game offers none. Kept with the shared launcher, which serves descriptors that do;
// the tests run it.
#include "launcher/model/dormant/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "launcher/model/crc32.h"

namespace tolvane::launcher {

namespace {

// Big-endian, as IPS stores its numbers: 01 02 03 gives 0x010203. n must not exceed 8, or the top
// bytes are shifted out.
uint64_t read_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

constexpr auto& read_le32 = tolvane::load_le32;

// A growable output that never exceeds its cap.
struct Buffer {
    // Owned by this struct until release, so an early return in the patch engines frees it. size
    // <= cap <= limit holds throughout.
    uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t cap = 0;
    uint64_t limit = 0;
    ~Buffer() { std::free(data); }
    bool reserve(uint64_t want) {
        if (want <= cap) return true;
        if (want > limit) return false;
        // Doubles to keep reallocations few: from 4096, a want of 10000 goes to 8192 and then
        // 16384. The step to limit avoids overflow, and the cut below covers a limit smaller than
        // the first 4096.
        uint64_t n = cap ? cap : 4096;
        while (n < want) n = n > limit / 2 ? limit : n * 2;
        if (n > limit) n = limit;
        auto* p = static_cast<uint8_t*>(std::realloc(data, std::size_t(n)));
        // A failed realloc leaves the old block valid, so data must stay as it is for the
        // destructor.
        if (!p) return false;
        data = p;
        cap = n;
        return true;
    }
    // Grows to end, zero-filling the gap after the current length.
    bool extend_to(uint64_t end) {
        if (end <= size) return true;
        if (!reserve(end)) return false;
        std::memset(data + size, 0, std::size_t(end - size));
        size = end;
        return true;
    }
    uint8_t* release() {
        uint8_t* p = data;
        data = nullptr;
        return p;
    }
};

// An empty result still gets a one-byte block, so success never hands out null. The block comes
// from realloc and the caller must release it with free.
bool publish(Buffer& b, uint8_t** out, std::size_t* out_size) {
    if (!b.data && !b.reserve(1)) return false;
    *out_size = std::size_t(b.size);
    *out = b.release();
    return true;
}

// BPS numbers: 7 bits a byte, the top bit ends the number, each continuation adds one.
bool read_varint(const uint8_t* p, std::size_t end, std::size_t* pos, uint64_t* value) {
    // The added shift gives each length its own range: 0xFF is 127, and 0x00 0x80 is 128, because
    // the first byte raises shift to 128 and adds it. Numbers that overflow 64 bits or run into
    // end are refused.
    uint64_t data = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end) return false;
        uint8_t x = p[(*pos)++];
        uint64_t part;
        if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
            return false;
        if (x & 0x80) {
            *value = data;
            return true;
        }
        if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(data, shift, &data))
            return false;
    }
    return false;
}

// Moves a cursor by a signed BPS offset, staying inside 0..limit.
bool move_cursor(uint64_t* cursor, uint64_t encoded, uint64_t limit) {
    // The low bit is the sign and the rest the distance: 4 moves forward by 2, 5 moves back by 2.
    // Comparing against the room left avoids wraparound, which requires the cursor to be within
    // limit already.
    uint64_t dist = encoded >> 1;
    if (encoded & 1) {
        if (dist > *cursor) return false;
        *cursor -= dist;
    } else {
        if (dist > limit - *cursor) return false;
        *cursor += dist;
    }
    return true;
}

} // namespace

extern "C" {

int ips_detect_format(const uint8_t* patch, std::size_t size) {
    if (!patch || size < 4) return ROM_PATCH_UNKNOWN;
    if (std::memcmp(patch, "BPS1", 4) == 0) return ROM_PATCH_BPS;
    if (size < 5) return ROM_PATCH_UNKNOWN;
    if (std::memcmp(patch, "PATCH", 5) == 0) return ROM_PATCH_IPS;
    if (std::memcmp(patch, "IPS32", 5) == 0) return ROM_PATCH_IPS32;
    return ROM_PATCH_UNKNOWN;
}

int rom_patch_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
                    uint8_t** out, std::size_t* out_size, uint64_t max_out) {
    if (patch && patch_size >= 4 && std::memcmp(patch, "BPS1", 4) == 0) {
        if (!out || !out_size || (src_size && !src) || patch_size <= 18) {
            if (out) *out = nullptr;
            return 0;
        }
        return bps_apply(src, src_size, patch, patch_size, out, out_size, max_out);
    }
    // Everything that is not BPS goes here, where a null patch or an unknown signature is refused.
    return ips_apply(src, src_size, patch, patch_size, out, out_size, max_out);
}

int ips_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
              uint8_t** out, std::size_t* out_size, uint64_t max_out) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    if ((src_size && !src) || !patch || patch_size < 5) return 0;
    const bool wide = std::memcmp(patch, "IPS32", 5) == 0;
    if (!wide && std::memcmp(patch, "PATCH", 5) != 0) return 0;
    const int off_len = wide ? 4 : 3;
    const char* eof = wide ? "EEOF" : "EOF";
    if (patch_size < std::size_t(5 + off_len)) return 0;
    if (src_size > max_out) return 0;

    Buffer b;
    b.limit = max_out;
    if (!b.reserve(src_size ? src_size : 4096)) return 0;
    if (src_size) std::memcpy(b.data, src, src_size);
    b.size = src_size;

    std::size_t pos = 5;
    for (;;) {
        if (patch_size - pos < std::size_t(off_len)) break; // complete without an end marker
        // Tested before the bytes are read as an offset, so a record whose offset spells the
        // marker ends the patch. Whatever follows the marker is ignored.
        if (std::memcmp(patch + pos, eof, std::size_t(off_len)) == 0) break;
        if (patch_size - pos < std::size_t(off_len + 2)) return 0;
        uint64_t offset = read_be(patch + pos, off_len);
        uint64_t len = read_be(patch + pos + off_len, 2);
        pos += std::size_t(off_len + 2);
        int fill = -1;
        // Length zero marks a run: a two-byte count and one fill byte follow. The IPS record 00 00
        // 10 00 00 00 04 FF writes FF to offsets 0x10 to 0x13.
        if (len == 0) {
            if (patch_size - pos < 3) return 0;
            len = read_be(patch + pos, 2);
            fill = patch[pos + 2];
            pos += 3;
            if (len == 0) return 0; // a run of nothing is a broken patch
        } else if (patch_size - pos < len) {
            return 0;
        }
        const uint64_t end = offset + len; // at most 2^32 + 2^16: no overflow in 64 bits
        if (end > max_out) return 0;
        // A record may start beyond the current end, and the gap becomes zeros. Records may also
        // overlap or go backwards; the later one wins and the output never shrinks.
        if (offset > b.size && !b.extend_to(offset)) return 0;
        if (!b.extend_to(end)) return 0;
        // fill is -1 for literal data, so a run of zero bytes is still seen as a run.
        if (fill >= 0) {
            std::memset(b.data + offset, fill, std::size_t(len));
        } else {
            std::memcpy(b.data + offset, patch + pos, std::size_t(len));
            pos += std::size_t(len);
        }
    }
    return publish(b, out, out_size) ? 1 : 0;
}

int bps_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
              uint8_t** out, std::size_t* out_size, uint64_t max_out) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    if ((src_size && !src) || !patch || patch_size <= 18 || std::memcmp(patch, "BPS1", 4) != 0) return 0;
    // The last 12 bytes are three little-endian checksums: source, target, then the patch itself.
    // Commands may not read past this point.
    const std::size_t footer = patch_size - 12;
    // The patch checksum covers all bytes but its own four. Checking it and the source first means
    // a damaged patch or the wrong ROM is refused before any output is allocated.
    if (quarnui_crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return 0;
    if (quarnui_crc32_compute(src, src_size) != read_le32(patch + footer)) return 0;

    std::size_t pos = 4;
    uint64_t source_size, target_size, meta_size;
    if (!read_varint(patch, footer, &pos, &source_size) || !read_varint(patch, footer, &pos, &target_size) ||
        !read_varint(patch, footer, &pos, &meta_size))
        return 0;
    if (source_size != src_size || target_size > max_out) return 0;
    if (meta_size > footer - pos) return 0;
    pos += std::size_t(meta_size);

    Buffer b;
    // The whole target is reserved up front, so b.data stays put while dst points into it. An
    // empty target still needs a limit of 1 for the allocation.
    b.limit = target_size ? target_size : 1;
    if (!b.reserve(b.limit)) return 0;
    // The two copy cursors live across commands, since each copy's offset is relative to where the
    // previous copy of its kind ended.
    uint64_t written = 0, source_rel = 0, target_rel = 0;
    while (written < target_size) {
        uint64_t action;
        if (!read_varint(patch, footer, &pos, &action)) return 0;
        const uint64_t kind = action & 3;
        // An action of 13 is binary 1101: kind 1 with length 3 + 1 = 4. A command therefore covers
        // at least one byte, and the loop always advances.
        const uint64_t len = (action >> 2) + 1;
        if (len > target_size - written) return 0;
        uint8_t* dst = b.data + written;
        switch (kind) {
        case 0: // source read: the same offset in the source
            // The position is compared first because the subtraction would wrap once written is
            // past the source's end.
            if (written > src_size || len > src_size - written) return 0;
            std::memcpy(dst, src + written, std::size_t(len));
            break;
        case 1: // target read: literal bytes
            if (len > footer - pos) return 0;
            std::memcpy(dst, patch + pos, std::size_t(len));
            pos += std::size_t(len);
            break;
        case 2: { // source copy
            uint64_t enc;
            if (!read_varint(patch, footer, &pos, &enc) || !move_cursor(&source_rel, enc, src_size)) return 0;
            if (len > src_size - source_rel) return 0;
            std::memcpy(dst, src + source_rel, std::size_t(len));
            source_rel += len;
            break;
        }
        default: { // target copy: byte by byte, so an overlap repeats what was just written
            uint64_t enc;
            if (!read_varint(patch, footer, &pos, &enc) || !move_cursor(&target_rel, enc, target_size)) return 0;
            // Only bytes already written may be the start of a copy; anything later in the buffer
            // is uninitialised.
            if (target_rel >= written) return 0;
            // With one byte A written, target_rel 0 and len 3, each step reads the byte just
            // stored and the output becomes AAAA. A memcpy would be undefined on such an overlap.
            for (uint64_t i = 0; i < len; ++i) b.data[written + i] = b.data[target_rel + i];
            target_rel += len;
            break;
        }
        }
        written += len;
    }
    // Commands must use up the patch exactly; leftover bytes before the footer make it fail.
    if (pos != footer) return 0;
    b.size = target_size;
    if (quarnui_crc32_compute(b.data, target_size) != read_le32(patch + footer + 4)) return 0;
    return publish(b, out, out_size) ? 1 : 0;
}

} // extern "C"

} // namespace tolvane::launcher
