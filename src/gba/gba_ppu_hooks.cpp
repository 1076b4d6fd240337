// The picture unit's hook record and the foreign presentation rules.
#include "gba/gba_ppu_hooks.h"

namespace gba {

namespace {
// A zero count passes here, so callers that need a nonempty range test for that themselves. Start
// 1023 with count 1 fits; with count 2 it does not.
bool tile_range_ok(uint32_t start, uint32_t count) { return start <= 1023 && start + count <= 1024; }

// Rounds d * v / 256 half away from zero.
int32_t scaled_round(int32_t d, int32_t v) {
    // The product is taken in 64 bits because two 32-bit factors can overflow 32.
    int64_t f = int64_t(d) * v;
    // Negative products are negated before the shift so that halves mirror the positive side: d =
    // -3, v = 128 gives f = -384, then 512 >> 8 = 2, returned as -2.
    return f >= 0 ? int32_t((f + 128) >> 8) : -int32_t((128 - f) >> 8);
}
} // namespace

bool valid_foreign_screen_overlay(const GbaForeignScreenOverlay* o) {
    if (!o || o->kind != 1 || !o->colours || !o->alpha) return false;
    if (o->width < 1 || o->width > 64 || o->height < 1 || o->height > 64) return false;
    if (o->stride < o->width || o->stride > 64) return false;
    return o->reserved16 == 0 && o->reserved32 == 0;
}

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t) {
    if (!t || t->version != 9) return false;
    if (t->half_width > 240 || t->half_height > 160) return false;
    if (t->flags > 63) return false;
    const bool tiles = t->flags & 0x04;
    // Flag 0x20 acts on objects that fail the tile test; without 0x04 every object is selected and
    // the keep masks would never be read.
    if ((t->flags & 0x20) && !tiles) return false;
    if (tiles && (t->tile_count < 1 || !tile_range_ok(t->tile_start, t->tile_count))) return false;
    // A zero count switches the second range off, and its start is then not checked.
    if (t->second_tile_count != 0 && !tile_range_ok(t->second_tile_start, t->second_tile_count)) return false;
    // Zero means unscaled; otherwise 128..256 is half to full size.
    if (t->scale != 0 && (t->scale < 128 || t->scale > 256 || !tiles)) return false;
    if (t->reserved0 != 0 || t->reserved1 != 0) return false;
    if (t->background_mask > 15) return false;
    if (t->source_present > 1) return false;
    if (t->source_present) {
        if (t->source_x >= 64 || t->source_y >= 64 || t->source_width < 1 || t->source_height < 1) return false;
        if (t->source_x + t->source_width > 64 || t->source_y + t->source_height > 64) return false;
        if (t->background_mask == 0) return false;
        if (t->dest_x >= 240 || t->dest_y >= 160 || t->dest_width < 1 || t->dest_height < 1) return false;
        if (t->dest_x + t->dest_width > 240 || t->dest_y + t->dest_height > 160) return false;
    } else {
        // With no source present, every rectangle field must be zero; the OR is nonzero as soon as
        // one is not.
        if (t->source_x | t->source_y | t->source_width | t->source_height) return false;
        if (t->dest_x | t->dest_y | t->dest_width | t->dest_height) return false;
        if (t->background_mask != 0) return false;
    }
    return true;
}

// Writes *x and *y only when it returns status 1.
ForeignObjFocusResult apply_foreign_obj_focus(const GbaForeignObjFocusTransform* t, int32_t* x, int32_t* y, int32_t w,
                                              int32_t h, uint32_t tile, bool regular, uint32_t obj) {
    if (!valid_foreign_obj_focus(t)) return {0, 256};
    // Both edges are inclusive: focus 100 with half width 10 covers 90..110.
    const int32_t x0 = t->focus_x - t->half_width, x1 = t->focus_x + t->half_width;
    const int32_t y0 = t->focus_y - t->half_height, y1 = t->focus_y + t->half_height;
    auto in_rect = [&](int32_t px, int32_t py) { return px >= x0 && px <= x1 && py >= y0 && py <= y1; };
    const bool inside = in_rect(*x, *y);
    const bool centre_inside = in_rect(*x + w / 2, *y + h / 2);
    const bool tiles = t->flags & 0x04;
    bool selected = !tiles || (tile >= t->tile_start && tile < uint32_t(t->tile_start) + t->tile_count) ||
                    (t->second_tile_count != 0 && tile >= t->second_tile_start &&
                     tile < uint32_t(t->second_tile_start) + t->second_tile_count);
    if (selected) {
        // A selected object outside the rectangle is kept and never reaches the hiding rules
        // below. Flag 0x02 demands the corner itself, so the centre no longer counts.
        if (!(inside || (!(t->flags & 0x02) && centre_inside))) return {0, 256};
        // At 256 the object just shifts by target minus focus. With scale 128, focus 100 and
        // target 120, x = 90 becomes 120 - 5 = 115.
        int32_t v = (tiles && regular && t->scale != 0) ? t->scale : 256;
        *x = t->target_x + scaled_round(*x - t->focus_x, v);
        *y = t->target_y + scaled_round(*y - t->focus_y, v);
        return {1, v};
    }
    // The masks decide wherever the object stands, ahead of the rectangle test. A set bit keeps
    // it: object 70 reads bit 6 of the high mask.
    if (t->flags & 0x20) {
        uint64_t mask = obj < 64 ? t->keep_mask_low : t->keep_mask_high;
        return {((mask >> (obj & 63)) & 1) ? 0 : 2, 256};
    }
    // Here either point suffices, whatever flag 0x02 says. Flag 0x10 hides every size, 0x08 only
    // objects with a side of 32 or more.
    if (inside || centre_inside) {
        if ((t->flags & 0x10) || ((t->flags & 0x08) && (w >= 32 || h >= 32))) return {2, 256};
    }
    return {0, 256};
}

} // namespace gba
