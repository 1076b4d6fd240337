#pragma once
// Private to the I/O unit's sources: the links to the sound and picture units, kept in one
// place so the register code reads the same whether or not those units are built.
#include <cstdint>

#include "gba/gba_io.h"

#if __has_include("gba/gba_audio.h")
#include "gba/gba_audio.h"
#define TOLVANE_GBA_IO_HAS_AUDIO 1
#else
#define TOLVANE_GBA_IO_HAS_AUDIO 0
#endif
#include "gba/gba_ppu.h"

namespace gba::io_link {

inline void audio_write8(GbaAudio* a, uint32_t o, uint8_t v) {
#if TOLVANE_GBA_IO_HAS_AUDIO
    a->write_io8(o, v);
#else
    (void)a, (void)o, (void)v;
#endif
}
inline void audio_write16(GbaAudio* a, uint32_t o, uint16_t v) {
#if TOLVANE_GBA_IO_HAS_AUDIO
    a->write_io16(o, v);
#else
    (void)a, (void)o, (void)v;
#endif
}
inline void audio_write32(GbaAudio* a, uint32_t o, uint32_t v) {
#if TOLVANE_GBA_IO_HAS_AUDIO
    a->write_io32(o, v);
#else
    (void)a, (void)o, (void)v;
#endif
}
inline bool audio_fifo_needs_dma(GbaAudio* a, int fifo) {
#if TOLVANE_GBA_IO_HAS_AUDIO
    return a->fifo_needs_dma(fifo);
#else
    (void)a, (void)fifo;
    return false;
#endif
}
inline void audio_timer_overflow(GbaAudio* a, int timer) {
#if TOLVANE_GBA_IO_HAS_AUDIO
    a->timer_overflow(timer);
#else
    (void)a, (void)timer;
#endif
}

// Per-channel address masks and unit-count widths of the DMA controller.
constexpr uint32_t kDmaSourceMask[4] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr uint32_t kDmaDestMask[4] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};

inline uint32_t dma_base(int n) { return 0x0B0u + 12u * uint32_t(n); }

} // namespace gba::io_link
