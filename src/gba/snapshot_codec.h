#pragma once
// The byte writer and reader every save-state payload goes through. Reading never fails
// loudly: a short read yields zeros and clears the sticky ok flag, and the caller decides.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tolvane::debug {

struct SnapshotWriter {
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v & 0xFF));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v & 0xFFFF));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v & 0xFFFFFFFFu));
        u32(uint32_t(v >> 32));
    }
    void flag(bool v) { u8(v ? 1 : 0); }
    void raw(const void* src, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(src);
        bytes.insert(bytes.end(), p, p + n);
    }
};

struct SnapshotReader {
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    bool ok = true;

    SnapshotReader() = default;
    SnapshotReader(const uint8_t* begin, std::size_t size) : cur(begin), end(begin ? begin + size : nullptr) {}
    SnapshotReader(const uint8_t* c, const uint8_t* e, bool o) : cur(c), end(e), ok(o) {}

    std::size_t remaining() const { return cur && end > cur ? std::size_t(end - cur) : 0; }
    bool at_end() const { return cur == end; }

    uint8_t u8() {
        if (!cur || cur >= end) {
            ok = false;
            return 0;
        }
        return *cur++;
    }
    uint16_t u16() {
        uint16_t lo = u8();
        uint16_t hi = u8();
        return uint16_t(lo | (hi << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        uint32_t hi = u16();
        return lo | (hi << 16);
    }
    uint64_t u64() {
        uint64_t lo = u32();
        uint64_t hi = u32();
        return lo | (hi << 32);
    }
    bool flag() { return u8() != 0; }
    // All or nothing: a short read zero-fills the destination and leaves the cursor.
    bool raw(void* dst, std::size_t n) {
        if (remaining() >= n) {
            if (n) std::memcpy(dst, cur, n);
            cur += n;
            return true;
        }
        if (n) std::memset(dst, 0, n);
        ok = false;
        return false;
    }
};

} // namespace tolvane::debug
