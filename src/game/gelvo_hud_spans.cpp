// The HUD panels the game draws on BG2 against the native screen's left and right edges: per
// line, how wide they are, so the BG x provider can move them to the wide view's outer edges.
#include <algorithm>
#include <cstdint>

#include "game/gelvo_guest_memory.h"
#include "game/gelvo_view_state.h"
#include "gba/gba_bus.h"

namespace gelvo::view {

namespace {

constexpr int kRows = 20, kColumns = 30;
constexpr int kMaxPanelSpan = 9;  // max column - min column of a panel (10 cells)

// One group of side-by-side occupied cells. The bounds start inverted so that the first cell sets
// both.
struct Component {
    int min_column = kColumns, max_column = -1;
    bool rows[kRows] = {};
};

} // namespace

// Reads the screen as 30x20 cells, flood-fills each connected group and keeps the narrow ones that
// touch an edge. Widths in out are only raised and nothing is cleared here, so earlier contents
// remain as a minimum.
void detect_hud_spans(const gba::GbaBus& bus, const uint8_t* io, HudSpans* out) {
    const uint16_t cnt = guest::io16(io, 0x0C);
    const uint32_t hofs = guest::io16(io, 0x18) & 0x1FFu, vofs = guest::io16(io, 0x1A) & 0x1FFu;
    bool occupied[kRows][kColumns] = {};
    bool visited[kRows][kColumns] = {};
    // Only the ten tile-number bits count, so tile 0 is empty whatever its flip or palette bits
    // say. Positions past the map's edge are wrapped by text_bg_entry.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            occupied[r][c] = (guest::text_bg_entry(bus.vram, cnt, hofs + 8 * c, vofs + 8 * r) & 0x3FF) != 0;

    struct Cell {
        int8_t r, c;
    };
    // Cells are marked visited when pushed, so none is pushed twice and 600 slots are enough.
    Cell stack[kRows * kColumns];
    for (int r0 = 0; r0 < kRows; ++r0) {
        for (int c0 = 0; c0 < kColumns; ++c0) {
            if (!occupied[r0][c0] || visited[r0][c0]) continue;
            Component comp;
            int top = 0;
            visited[r0][c0] = true;
            stack[top++] = {int8_t(r0), int8_t(c0)};
            while (top > 0) {
                const Cell cell = stack[--top];
                comp.min_column = std::min<int>(comp.min_column, cell.c);
                comp.max_column = std::max<int>(comp.max_column, cell.c);
                comp.rows[cell.r] = true;
                const Cell next[4] = {{cell.r, int8_t(cell.c - 1)},
                                      {cell.r, int8_t(cell.c + 1)},
                                      {int8_t(cell.r - 1), cell.c},
                                      {int8_t(cell.r + 1), cell.c}};
                for (const Cell& n : next) {
                    if (n.r < 0 || n.r >= kRows || n.c < 0 || n.c >= kColumns) continue;
                    if (!occupied[n.r][n.c] || visited[n.r][n.c]) continue;
                    visited[n.r][n.c] = true;
                    stack[top++] = n;
                }
            }
            // Columns 0 to 9 pass, 0 to 10 do not. A kept group therefore cannot touch both edges,
            // and the order of the two edge tests does not matter.
            if (comp.max_column - comp.min_column > kMaxPanelSpan) continue;
            int16_t* widths = nullptr;
            int16_t width = 0;
            if (comp.min_column == 0) {
                widths = out->left_width;
                width = int16_t((comp.max_column + 1) * 8);
            } else if (comp.max_column == kColumns - 1) {
                widths = out->right_width;
                // Columns 25 to 29 give 40 pixels, as columns 0 to 4 do on the left.
                width = int16_t((kColumns - comp.min_column) * 8);
            } else {
                continue;
            }
            // Every line of a touched row gets the group's full width, even where that row is
            // narrower; the maximum settles rows shared by two groups.
            for (int r = 0; r < kRows; ++r) {
                if (!comp.rows[r]) continue;
                for (int y = 8 * r; y < 8 * r + 8; ++y) widths[y] = std::max(widths[y], width);
            }
            out->active = 1;
        }
    }
}

} // namespace gelvo::view
