// The sprite microcodes' scaled background: the frame is clipped against the scissor and walked
// in bands of image rows that fit into TMEM; each band's rows are loaded (wrapping at the image's
// bottom edge and, within a row, at its right edge) and drawn with one scaled rectangle.
#include <algorithm>
#include <cstdint>

#include "emulation/emulation_state.hpp"
#include "emulation/gbi_handlers.hpp"

namespace Tessera::S2DEX {

namespace {

constexpr uint8_t LoadTile = 7;
constexpr uint8_t RenderTile = 0;

// floor(a / b) for b > 0.
int64_t floorDiv(int64_t a, int64_t b) {
    // C++ division rounds towards zero, so a negative quotient with a remainder needs one less: -7
    // / 2 gives -3, and the floor is -4.
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Goes back one image row within the low 24 address bits and keeps the top byte of the image
// address, so a borrow cannot change it.
uint32_t wrapBelow(uint32_t address, uint32_t stride, uint32_t imageBase) {
    return ((address - stride) & 0xFFFFFF) | (imageBase & 0xFF000000);
}

// Loads runs of image rows into TMEM for the bands. The position is kept by the caller as
// `rowAddress` and `rowsLeft`, the rows from there to the bottom edge, and both row functions move
// the two together.
struct RowLoader {
    RDP& rdp;
    const ObjectBackground& bg;
    uint32_t imageBase;
    uint32_t stride;
    // Byte offset of the first loaded column in a row, a multiple of eight.
    uint32_t xBytes;
    int32_t imageRows;
    uint16_t tileLine;
    // 1 when each load takes one row more than it advances, for filtering at the band's lower
    // edge; otherwise 0.
    int32_t bilerp;
    // 1 when the visible row runs past the image's right edge, otherwise 0.
    int32_t wrap;
    uint8_t loadSiz;

    // Moves the load tile, so the next load starts at this TMEM word.
    void tile7(uint32_t tmem) { rdp.setTile(LoadTile, 0, loadSiz, tileLine, uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0); }
    void image(uint32_t address) { rdp.setTextureImage(0, loadSiz, uint16_t(stride / 2), address); }
    void load(uint32_t words, uint16_t lrt) {
        // A word holds four 16-bit texels, 16 quarter units, and loads work in whole words. For 20
        // words the edge is 304, texel 76, which is the first texel of the last word.
        rdp.loadTile(LoadTile, 0, 0, uint16_t(16 * words - 16), lrt);
    }
    // The bottom edge in quarter rows: 6 rows give 23, which still lies in row 5.
    uint16_t rowsLrt(int32_t rows) const { return loadSiz == 3 ? 0 : uint16_t(4 * rows - 1); }

    // Loads count + bilerp rows from rowAddress into TMEM and moves past count rows.
    void loadRows(uint32_t& rowAddress, int32_t& rowsLeft, int32_t count) {
        // Past the right edge a row continues in memory with the start of the next row, which is
        // what the image shows there. The last row has no next row, so with `wrap` set it is not
        // among the `d` rows that can be loaded in one piece.
        const int32_t d = rowsLeft - wrap;
        const int32_t m = count + bilerp;
        if (d >= m) {
            image(rowAddress);
            load(tileLine, rowsLrt(m));
            rowAddress += uint32_t(count) * stride;
            rowsLeft -= count;
            return;
        }
        // The RDP swaps the word halves of odd rows as it loads them, so a load must start on an
        // even TMEM row to keep the order right. When the target row is odd, the load starts one
        // row early, in TMEM and in the image. The extra row is overwritten by a later load, which
        // is why the main rows come last.
        const int32_t odd = rowsLeft & 1;
        const uint32_t w = imageBase + xBytes;
        const uint32_t start = odd ? wrapBelow(w, stride, imageBase) : w;
        if (m > rowsLeft) {
            // The rows past the image's bottom edge come from its top.
            tile7(uint32_t(tileLine) * uint32_t(rowsLeft - odd));
            // With 5 rows left, 8 to load and no wrap, this puts 4 rows at TMEM rows 4 to 7. Row 4
            // is filler that the main load replaces; rows 5 to 7 are the image's first three.
            image(start);
            load(tileLine, rowsLrt(m + odd - rowsLeft));
        }
        if (wrap) {
            // The row crosses the image's right edge: its two parts come from both ends.
            const uint32_t c = (stride - xBytes) >> 3;
            // Parity of row `d`, the split row: `wrap` is 1 here, so it is the opposite of the
            // parity of `rowsLeft`.
            const int32_t odd2 = odd ^ (wrap & 1);
            const uint32_t t0 = uint32_t(tileLine) * uint32_t(d - odd2);
            // An edge of 7 covers two rows, the filler and the split row; 3 covers one.
            const uint16_t lrt = loadSiz == 3 ? 0 : uint16_t(odd2 ? 7 : 3);
            tile7(c + t0);
            image(odd2 ? wrapBelow(imageBase, stride, imageBase) : imageBase);
            load(tileLine - c, lrt);
            tile7(t0);
            image(rowAddress + stride * uint32_t(d) - (odd2 ? stride : 0));
            load(c, lrt);
        }
        // Needed even when no row is left to load: the next call may take the short path above,
        // which expects the load tile at TMEM 0.
        tile7(0);
        if (d > 0) {
            image(rowAddress);
            load(tileLine, rowsLrt(d));
        }
        const int32_t before = rowsLeft;
        // Moves on by `count`, without the extra filter row, so that row is loaded again as the
        // first row of the next band.
        rowsLeft -= count;
        if (rowsLeft <= 0) {
            rowsLeft += imageRows;
            // With 240 image rows, 5 left and a count of 7, `rowsLeft` becomes 238 and the address
            // points to row 2 at the first visible column.
            rowAddress = w + stride * uint32_t(count - before);
        } else {
            rowAddress += uint32_t(count) * stride;
        }
    }

    // Passes over count rows without loading them.
    void skipRows(uint32_t& rowAddress, int32_t& rowsLeft, uint32_t rowBase, int32_t count) {
        rowsLeft -= count;
        if (rowsLeft > 0) {
            rowAddress += uint32_t(count) * stride;
        } else {
            // `rowsLeft` is zero or negative here, so the subtraction moves down from the top row
            // by the rows passed beyond the bottom edge.
            rowAddress = rowBase - uint32_t(rowsLeft) * stride;
            rowsLeft += imageRows;
        }
    }
};

} // namespace

// Draws a background with scaling. It finds the visible part of the frame and the texel at its
// corner, works out how many image rows fit into one load, then draws the image whole if the fast
// path allows it or band by band through `RowLoader`. The frame is in quarter pixels, texel
// positions in 1/32 texel, and the scales are texels per pixel with ten fraction bits.
void drawScaledBackground(EmulationState* state, const ObjectBackground& bg) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    const EnhancementConfiguration* enhancements = state->ext.enhancementConfig;

    // 1-4: the frame the image covers, clipped against the scissor (10.2 units).
    const int32_t sx = bg.scaleW != 0 ? bg.scaleW : 1;
    // A zero scale is replaced by 1, because both scales are used as divisors.
    const int32_t sy = bg.scaleH != 0 ? bg.scaleH : 1;
    // The screen size the image covers, rounded down to whole pixels. An `imageW` of 1280 at scale
    // 512, half a texel per pixel, gives 2560 - 1, rounded to 2556.
    const int32_t imageFrameW = int16_t(((uint32_t(bg.imageW) << 10) / uint32_t(sx) - 1) & ~3u);
    const int32_t imageFrameH = int16_t(((uint32_t(bg.imageH) << 10) / uint32_t(sy) - 1) & ~3u);
    const int32_t frameW = bg.frameW, frameH = bg.frameH;
    const bool flip = (bg.imageFlip & 1) != 0;
    const int32_t excessW = std::max(0, frameW - imageFrameW);
    // A frame wider than the image is narrowed to it. A flipped image lies against the right side
    // of the frame, so the spare width is taken off on the left.
    const int32_t x0 = int16_t(bg.frameX + (flip ? excessW : 0));
    const FixedPointRect& scissor = rdp.scissor().rect;
    const int32_t clipL = std::max(0, scissor.ulx - x0);
    const int32_t clipR = std::max(0, x0 + (frameW - excessW) - scissor.lrx);
    const int32_t visW = frameW - excessW - clipL - clipR;
    if (visW <= 0) return;
    const int32_t clipT = std::max(0, scissor.uly - bg.frameY);
    const int32_t visH0 = frameH - std::max(0, frameH - imageFrameH);
    const int32_t clipB = std::max(0, bg.frameY + visH0 - scissor.lry);
    const int32_t visH = visH0 - clipT - clipB;
    if (visH <= 0) return;

    // 5: one extra texel row and column when the objects are filtered bilinearly.
    int32_t bilerp = 0;
    // With `fixBilerpMismatch` set, the extra row is left out unless the RDP really filters
    // bilinearly; without it the object render mode alone decides.
    if (rsp.objectRenderMode & 0x8) {
        const bool bilinear = field(rdp.otherMode.H, 12, 2) == 2;
        const bool fixMismatch = enhancements != nullptr && enhancements->fixBilerpMismatch;
        bilerp = (bilinear || !fixMismatch) ? 1 : 0;
    }

    // 6-7: the first visible texel, brought inside the image (1/32 texel units).
    const int32_t imageW8 = int32_t(bg.imageW) * 8;
    const int32_t imageH8 = int32_t(bg.imageH) * 8;
    // A size of zero would also keep the two loops below from ending.
    if (imageW8 <= 0 || imageH8 <= 0) return;
    // The clipped part of the frame turned into texels: 40 quarter pixels at scale 1024 are 40 *
    // 1024 >> 7 = 320, or 10 texels. In a flipped image the first column is at the right, so the
    // right clip counts.
    int32_t x = int32_t(bg.imageX) + (((flip ? clipR : clipL) * sx) >> 7);
    int32_t y = int32_t(bg.imageY) + ((clipT * sy) >> 7);
    int64_t yOrigin = bg.imageYorig;
    // Columns past the right edge continue on the next row. `yOrigin` moves with `y` in both
    // loops, so their difference, which fixes how the loads line up, does not change.
    while (x >= imageW8) {
        x -= imageW8;
        y += 32;
        yOrigin += 32;
    }
    while (y >= imageH8) {
        y -= imageH8;
        yOrigin -= imageH8;
    }
    const int32_t screenX0 = x0 + clipL;
    const int32_t screenX1 = screenX0 + visW;
    const int32_t screenY0 = bg.frameY + clipT;
    // The visible width in 1/32 texel: 1280 quarter pixels at scale 1024 give 10240, or 320
    // texels.
    const int32_t texW = int16_t((int64_t(visW) * sx << 9) >> 16);
    const int32_t wrap = (x + texW + 32 * bilerp >= imageW8) ? 1 : 0;

    // 8-9: the TMEM budget and the image rows one load holds.
    const int32_t perLine = 512 >> bg.imageSiz;
    int32_t rowSpan, tmemWords;
    if (bg.imageSiz == 3) {
        rowSpan = 10240;
        tmemWords = 480;
    } else {
        rowSpan = std::min(((frameW * sx) >> 7) + 32 * bilerp, imageW8);
        // A colour-indexed image has half of TMEM, as the upper half holds the palette.
        tmemWords = bg.imageFmt == 2 ? 256 : 512;
    }
    // Rounded up, plus one word because the first column may lie inside a word. For 320 texels of
    // 16 bits, 10240 / 128 is 80, so 81 words.
    const int32_t tileLine = (rowSpan + perLine - 1) / perLine + 1;
    // With 512 words and lines of 81, six rows fit; one is set aside for filtering if `bilerp` is
    // 1, which leaves five.
    const int32_t loadLines = tmemWords / tileLine - bilerp;
    // A row wider than TMEM leaves no whole row per load: nothing can be drawn.
    if (loadLines <= 0) return;

    // 10: where the first visible screen line falls among the loads (1/1024 line units).
    const int64_t step = (int64_t(loadLines) << 20) / sy;
    // The distance from the image origin, in whole screen lines. It can be negative, so it is
    // rounded down, which keeps the loads in the same places on both sides of the origin. Twelve
    // rows at scale 1024 give 12 * 1024 = 12288.
    const int64_t pos = floorDiv((int64_t(y) - yOrigin) * 32, sy) * 1024;
    // With five rows per load the step is 5120, so 12288 falls into load 2. Its position there is
    // 12288 - 10240 = 2048, or two lines, which makes `rowInLoad` 2 and `tFrac` 0.
    const int64_t firstLoad = floorDiv(pos, step);
    const int64_t posInLoad = pos - ((firstLoad * step) & ~int64_t(0x3FF));
    const int64_t f = (posInLoad >> 10) * sy;
    const int32_t tFrac = int32_t((f >> 5) & 0x1F);
    const int32_t rowInLoad = int32_t(f >> 10);

    // 11-12: the first row's address and the first texel column.
    const uint32_t base = rsp.segmentedToPhysical(bg.imagePtr);
    const uint32_t stride = uint32_t((imageW8 / perLine) << 3);
    const uint32_t xBytes = uint32_t((x / perLine) << 3);
    const uint32_t rowBase = base + xBytes;
    const int32_t imageRows = bg.imageH / 4;
    int32_t row = int32_t((yOrigin >> 5) + firstLoad * loadLines + rowInLoad);
    // The row can fall just outside the image on either side; one image height brings it back.
    if (row < 0) row += imageRows;
    if (row >= imageRows) row -= imageRows;
    uint32_t rowAddress = rowBase + uint32_t(row) * stride;
    // Loads start on a word boundary, so the first visible texel lies this far into the tile.
    int32_t sStart = x & (perLine - 1);
    // The range is negated for a flipped image: its magnitudes run from the right end back to the
    // left.
    if (flip) sStart = -(texW + sStart);

    // 13: the load tile and the render tile.
    const uint8_t loadSiz = bg.imageSiz == 3 ? 3 : 2;
    // The load tile uses 16-bit texels for the smaller sizes too, since loading just moves words.
    // The render tile below carries the image's real format and size.
    rdp.setTile(LoadTile, 0, loadSiz, uint16_t(tileLine), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(RenderTile, bg.imageFmt, bg.imageSiz, uint16_t(tileLine), 0, uint8_t(bg.imagePal & 0xFF), 1, 1, 15, 15, 0, 0);

    // 14: a replaced image, or one in a rendered framebuffer, is drawn whole.
    if (enhancements != nullptr && enhancements->framebufferFastPath) {
        rdp.setTextureImage(0, loadSiz, uint16_t(stride / 2), rowAddress);
        const uint16_t uls = uint16_t(sStart), ult = uint16_t(tFrac);
        const uint16_t lrs = uint16_t(bg.imageW + sStart), lrt = uint16_t(bg.imageH + tFrac);
        rdp.setTileSize(RenderTile, uls, ult, lrs, lrt);
        uint64_t hash = 0;
        bool whole = rdp.hashTextureSource(LoadTile, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
        if (!whole) whole = rdp.isTileFromFramebuffer(LoadTile, uls, ult, lrs, lrt);
        // Opened whether or not the image is drawn whole, so the band path closes it as well, at
        // the end of the function.
        state->beginTaggedRange(reinterpret_cast<const void*>(uintptr_t(hash)));
        if (whole) {
            const int32_t top = screenY0 & ~3;
            rdp.setTileReplacementHash(RenderTile, hash);
            rdp.loadTile(LoadTile, uls, ult, lrs, lrt);
            rdp.texRect(screenX0, top, screenX1, top + visH, RenderTile, int16_t(sStart), int16_t(tFrac), int16_t(sx), int16_t(sy),
                        false);
            rdp.clearTileReplacementHash(RenderTile);
            state->endTaggedRange();
            return;
        }
    }

    // 15: the bands.
    rdp.setTileSize(RenderTile, 0, 0, 0, 0);
    // Counts the current row too, so it is at least 1 while the row is inside the image.
    int32_t rowsLeft = imageRows - row;
    RowLoader loader{rdp, bg, base, stride, xBytes, imageRows, uint16_t(tileLine), bilerp, wrap, loadSiz};
    // Draws `n` screen lines from `yLine`. Columns and scales are the same for all bands; the
    // lines and the start in T differ.
    auto band = [&](int32_t yLine, int32_t n, int32_t t) {
        rdp.texRect(screenX0, yLine << 2, screenX1, (yLine + n) << 2, RenderTile, int16_t(sStart), int16_t(t), int16_t(sx),
                    int16_t(sy), false);
    };
    if (visH >= 4) {
        int32_t lines = visH >> 2;
        int32_t yLine = screenY0 >> 2;
        // Running count of screen lines covered, in 1/1024. The whole part is drawn and the
        // fraction is carried on, so bands of uneven height still add up to the exact scale.
        int64_t acc = ((firstLoad * step) & 0x3FF) + step;
        int32_t first = loadLines - rowInLoad;
        bool done = false;

        // Lines from the first visible one to the end of the first load. In the example above this
        // is (5120 - 2048) >> 10 = 3, with 5 - 2 = 3 rows to load.
        int32_t n = int32_t((acc - posInLoad) >> 10);
        if (n > 0) {
            const int32_t rest = lines - n;
            if (rest < 0) {
                // The visible part ends inside this load, so the rows for the lines cut off are
                // left out. The added 1 makes up for rounding down.
                first = std::min(loadLines, first + int32_t((int64_t(rest) * sy) >> 10) + 1);
                n = lines;
            }
            loader.loadRows(rowAddress, rowsLeft, first);
            band(yLine, n, tFrac);
            if (rest < 1) done = true;
            yLine += n;
            lines = rest;
            acc &= 0x3FF;
        } else {
            // The first load ends before a whole screen line is reached, so its remaining rows are
            // passed over and the loop below goes on from the next load.
            loader.skipRows(rowAddress, rowsLeft, rowBase, first);
            acc -= posInLoad;
            if (lines == 0) done = true;
        }

        while (!done) {
            acc += step;
            n = int32_t(acc >> 10);
            // When the image is shrunk a lot, one load may cover less than a line; rows are
            // skipped until the fractions add up to one.
            if (n <= 0) {
                loader.skipRows(rowAddress, rowsLeft, rowBase, loadLines);
                continue;
            }
            const int32_t rest = lines - n;
            int32_t count = loadLines;
            if (rest < 0) {
                // With five rows per load, scale 1024 and two lines left, `rest` is -3 and the
                // count is -3 + 5 + 1 = 3: the two rows needed and one spare.
                count = std::min(loadLines, int32_t((int64_t(rest) * sy) >> 10) + loadLines + 1);
                n = lines;
            }
            acc &= 0x3FF;
            loader.loadRows(rowAddress, rowsLeft, count);
            // Later bands begin with their own first row at TMEM 0, so T starts at 0; the first
            // band alone can start partway into a row.
            band(yLine, n, 0);
            yLine += n;
            lines = rest;
            if (lines < 1) done = true;
        }
    }
    state->endTaggedRange();
}

} // namespace Tessera::S2DEX
