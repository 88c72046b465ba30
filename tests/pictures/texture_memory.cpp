// The oracle's texture memory: block, tile and palette loads laid out as the RDP lays them out
// (odd lines with their 32-bit words swapped, 32-bit texels split over the two halves), and texel
// fetches through a tile's clamp, mirror, mask and shift with the RDP's three-point filter.
#include <algorithm>
#include <cmath>

#include "machine.hpp"

namespace brelk::pictures::detail {

namespace {

// Copies texels from memory into the byte array tmem and palettes into tlut, then reads them back
// as colours. The load methods check the source range, copy the data and record in tmem_source
// which image it came from; name_texture uses that record to label a draw. sample turns float
// coordinates into texel positions and calls fetch, which applies wrap and decodes the bytes.
// Loads and fetches must agree on the swap of odd rows, or those rows come back scrambled. Texel
// sizes are handled as doubled byte counts, so that a 4-bit texel is 1 and callers halve the
// product.
uint32_t bytes_per_texel_times_two(uint32_t size) { return size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 8; }

} // namespace

// Ranges are half-open: a load that ends exactly where an image starts does not overlap it. Colour
// images count 4 bytes per pixel at size 3 and 2 otherwise; depth buffers count 2 per entry.
void Machine::check_texture_source(uint32_t first, uint32_t bytes) {
    // The RDP writes its colour and depth images to memory: a load from one of them reads what
    // this list drew there, which the oracle keeps only as pictures.
    const auto overlaps = [&](uint32_t start, uint32_t length) { return first < start + length && start < first + bytes; };
    for (const ColourImage& image : frame.images) {
        if (overlaps(image.address, image.width * options.image_height * (image.size == 3 ? 4 : 2))) {
            problem("a texture load from the colour image at " + std::to_string(image.address) + " that the list draws into");
        }
    }
    for (const auto& [address, buffer] : depth_buffers) {
        if (overlaps(address, uint32_t(buffer.size() * 2))) problem("a texture load from the depth image that the list draws into");
    }
}

// Keeps the furthest extent loaded from each image address, so several partial loads add up and a
// later, shorter one does not shrink it. Format and size are those of the latest load.
void Machine::note_load(uint32_t first, uint32_t bytes) {
    LoadedImage& image = loaded_images[texture_image.address];
    image.bytes = std::max(image.bytes, first + bytes - texture_image.address);
    image.format = texture_image.format, image.size = texture_image.size;
}

void Machine::name_texture(Draw& d, uint32_t tile) {
    // Only the tile's first 64-bit word decides the image; the mask keeps the index within the 512
    // words. If no block or tile load noted that address, the draw's size and format fields stay
    // as they were.
    d.texture_image = tmem_source[tiles[tile].tmem & 511];
    if (const auto loaded = loaded_images.find(d.texture_image); loaded != loaded_images.end()) {
        d.texture_bytes = loaded->second.bytes, d.texture_format = loaded->second.format, d.texture_size = loaded->second.size;
    }
}

void Machine::load_block(uint32_t tile_index, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    Tile& tile = tiles[tile_index];
    // The load overwrites the tile's corners and leaves dxt in lrt, which fetch would read as the
    // bottom edge until the corners are set again.
    tile.uls = uls, tile.ult = ult, tile.lrs = lrs, tile.lrt = dxt;
    const uint32_t texels = lrs - uls + 1;
    const uint32_t size = tile.size;
    const uint32_t half_bytes = bytes_per_texel_times_two(size);
    const uint32_t source = texture_image.address + (ult * texture_image.width + uls) * half_bytes / 2;
    check_texture_source(source, texels * half_bytes / 2);
    note_load(source, texels * half_bytes / 2);
    const uint32_t base = tile.tmem * 8;
    if (size == 3) {
        // 32-bit texels: red and green in the lower half, blue and alpha in the upper half; four
        // texels per 64-bit word of each half.
        for (uint32_t k = 0; k < texels; k++) {
            const uint32_t word = k / 4;
            const uint32_t swap = ((word * dxt) >> 11) & 1 ? 4 : 0;
            // XOR with 4 exchanges the two 32-bit halves of a 64-bit word. The mask wraps within
            // the lower 2 KB, so that at + 2048 stays inside the upper half.
            const uint32_t at = ((base + 2 * k) ^ swap) & 0x7FF;
            const uint32_t from = source + 4 * k;
            tmem[at] = memory.byte(from), tmem[at + 1] = memory.byte(from + 1);
            tmem[at + 2048] = memory.byte(from + 2), tmem[at + 2049] = memory.byte(from + 3);
            tmem_source[(at >> 3) & 511] = texture_image.address;
        }
        return;
    }
    // Rounded up to whole 64-bit words: five 16-bit texels are 10 bytes and copy as 2 words.
    const uint32_t words = (texels * half_bytes / 2 + 7) / 8;
    for (uint32_t word = 0; word < words; word++) {
        // dxt is the share of a row that one word covers, in 1/2048ths, so bit 11 of the product
        // is the row's parity. With dxt 512, words 0 to 3 give 0 to 1536 (even row) and word 4
        // gives 2048 (odd row).
        const bool odd = ((word * dxt) >> 11) & 1;
        for (uint32_t byte = 0; byte < 8; byte++) {
            const uint32_t at = (base + word * 8 + (byte ^ (odd ? 4 : 0))) & 0xFFF;
            tmem[at] = memory.byte(source + word * 8 + byte);
        }
        tmem_source[((base >> 3) + word) & 511] = texture_image.address;
    }
}

void Machine::load_tile(uint32_t tile_index, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    Tile& tile = tiles[tile_index];
    tile.uls = uls, tile.ult = ult, tile.lrs = lrs, tile.lrt = lrt;
    // Corners are in quarter texels and both ends are included: lrs 124 is texel 31, so a load
    // from 0 takes 32 texels per row.
    const uint32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    const uint32_t half_bytes = bytes_per_texel_times_two(texture_image.size);
    if (tile.size != texture_image.size) problem("tile load with differing texel sizes");
    const uint32_t first = texture_image.address + (t0 * texture_image.width + s0) * half_bytes / 2;
    // Spans from the first texel to the last one of the bottom row, including the image texels
    // skipped between rows.
    const uint32_t bytes = ((t1 - t0) * texture_image.width + (s1 - s0) + 1) * half_bytes / 2;
    check_texture_source(first, bytes);
    note_load(first, bytes);
    const uint32_t base = tile.tmem * 8;
    for (uint32_t t = t0; t <= t1; t++) {
        // Parity counts from the first loaded row, not from the image's row 0. fetch gets t
        // relative to ult, so the two agree even when ult is an odd row.
        const uint32_t row = t - t0;
        const uint32_t swap = (row & 1) ? 4 : 0;
        for (uint32_t s = s0; s <= s1; s++) {
            const uint32_t from = texture_image.address + (t * texture_image.width + s) * half_bytes / 2;
            if (tile.size == 3) {
                const uint32_t at = ((base + row * tile.line * 8 + (s - s0) * 2) ^ swap) & 0x7FF;
                tmem[at] = memory.byte(from), tmem[at + 1] = memory.byte(from + 1);
                tmem[at + 2048] = memory.byte(from + 2), tmem[at + 2049] = memory.byte(from + 3);
                tmem_source[(at >> 3) & 511] = texture_image.address;
                continue;
            }
            // For 4-bit texels the division gives 0; the minimum of 1 makes the loop copy a byte
            // per texel, and the load is reported at the end.
            const uint32_t bytes = std::max<uint32_t>(1, half_bytes / 2);
            for (uint32_t b = 0; b < bytes; b++) {
                const uint32_t at = ((base + row * tile.line * 8 + (s - s0) * bytes + b) ^ swap) & 0xFFF;
                tmem[at] = memory.byte(from + b);
                tmem_source[(at >> 3) & 511] = texture_image.address;
            }
        }
    }
    if (texture_image.size == 0) problem("tile load of 4-bit texels");
}

void Machine::load_tlut(uint32_t tile_index, uint32_t uls, uint32_t lrs) {
    const Tile& tile = tiles[tile_index];
    // Palettes live in the upper 256 words. The early return also keeps the subtraction of 256
    // below from wrapping round.
    if (tile.tmem < 256) {
        problem("palette load below texture memory word 256");
        return;
    }
    const uint32_t first = uls >> 2, last = lrs >> 2;
    check_texture_source(texture_image.address + 2 * first, 2 * (last - first + 1));
    for (uint32_t i = first; i <= last; i++) {
        // Tile word 272 starts at entry 16, which is where fetch looks for palette 1 of a 4-bit
        // texture. Entries past 255 are dropped.
        const uint32_t entry = tile.tmem - 256 + (i - first);
        if (entry >= 256) break;
        tlut[entry] = memory.half(texture_image.address + 2 * i);
        tmem_source[(tile.tmem + (entry >> 2)) & 511] = texture_image.address;
    }
}

// Clamping comes before masking, and a mask of 0 always clamps because there is no span to repeat.
// With mask 3 the span is 8: coordinate 9 repeats as 1, or mirrors to 7 - 1 = 6. Negative
// coordinates work too, since -1 lies in an odd span and mirrors to 0.
int32_t Machine::wrap(int32_t coordinate, uint32_t clamp_mirror, uint32_t mask, int32_t low, int32_t high) const {
    if ((clamp_mirror & 2) || mask == 0) coordinate = std::clamp(coordinate, low, high);
    if (mask != 0) {
        const int32_t span = 1 << mask;
        if ((clamp_mirror & 1) && (coordinate >> mask) & 1) coordinate = span - 1 - (coordinate & (span - 1));
        else coordinate &= span - 1;
    }
    return coordinate;
}

Colour Machine::fetch(const Tile& tile, int32_t s, int32_t t) {
    const int32_t width_s = int32_t(tile.lrs >> 2) - int32_t(tile.uls >> 2);
    const int32_t width_t = int32_t(tile.lrt >> 2) - int32_t(tile.ult >> 2);
    s = wrap(s, tile.cms, tile.masks, 0, std::max(width_s, 0));
    t = wrap(t, tile.cmt, tile.maskt, 0, std::max(width_t, 0));
    const uint32_t row = tile.tmem * 8 + uint32_t(t) * tile.line * 8;
    // Undoes the exchange made at load time; the row is taken after wrapping, since that is the
    // row actually stored.
    const uint32_t swap = (t & 1) ? 4 : 0;
    const bool tlut_on = (other_h >> 15) & 1;
    const bool tlut_ia = (other_h >> 14) & 1;
    uint32_t index = 0;
    switch (tile.size) {
    case 0: {
        const uint8_t b = tmem[((row + uint32_t(s) / 2) ^ swap) & 0xFFF];
        // The even texel is in the high four bits of the byte.
        index = (s & 1) ? (b & 15) : (b >> 4);
        break;
    }
    case 1: index = tmem[((row + uint32_t(s)) ^ swap) & 0xFFF]; break;
    case 2: {
        const uint32_t at = ((row + uint32_t(s) * 2) ^ swap) & 0xFFE;
        index = uint32_t(tmem[at]) << 8 | tmem[at + 1];
        break;
    }
    default: {
        // Gathers red and green from the lower half and blue and alpha from the upper one, then
        // returns at once: neither palette nor format applies to 32-bit texels.
        const uint32_t at = ((row + uint32_t(s) * 2) ^ swap) & 0x7FE;
        return Colour{tmem[at], tmem[at + 1], tmem[at + 2048], tmem[at + 2049]};
    }
    }
    if (tlut_on && tile.size < 2) {
        // A 4-bit index picks one of 16 colours within the tile's palette: palette 3, index 5 is
        // entry 53. An 8-bit index uses the whole table.
        const uint16_t entry = tlut[tile.size == 0 ? ((tile.palette << 4) | index) & 255 : index & 255];
        if (tlut_ia) return Colour{entry >> 8, entry >> 8, entry >> 8, entry & 0xFF};
        const Rgba c = from_5551(entry);
        return Colour{c.r, c.g, c.b, c.a};
    }
    switch (tile.format) {
    case 0: // RGBA
        if (tile.size == 2) {
            const Rgba c = from_5551(uint16_t(index));
            return Colour{c.r, c.g, c.b, c.a};
        }
        break;
    case 3: // IA
        if (tile.size == 2) return Colour{int32_t(index >> 8), int32_t(index >> 8), int32_t(index >> 8), int32_t(index & 0xFF)};
        if (tile.size == 1) {
            // Multiplying by 17 stretches 0..15 to exactly 0..255.
            const int32_t i = int32_t(index >> 4) * 17;
            return Colour{i, i, i, int32_t(index & 15) * 17};
        }
        if (tile.size == 0) {
            // Three bits of intensity and one of alpha: intensity 3 becomes 765 / 7 = 109.
            const int32_t i = int32_t(index >> 1) * 255 / 7;
            return Colour{i, i, i, (index & 1) ? 255 : 0};
        }
        break;
    case 2: // CI without a palette: the index as intensity
    case 4: // I
        if (tile.size == 1) return Colour{int32_t(index), int32_t(index), int32_t(index), int32_t(index)};
        if (tile.size == 0) {
            const int32_t i = int32_t(index) * 17;
            return Colour{i, i, i, i};
        }
        break;
    default: break;
    }
    problem("texel format " + std::to_string(tile.format) + " size " + std::to_string(tile.size));
    return Colour{};
}

Colour Machine::sample(uint32_t tile_index, float s, float t, bool point) {
    const Tile& tile = tiles[tile_index];
    // Shifts up to 10 divide by a power of two and larger ones multiply: 1 halves the coordinate,
    // 15 doubles it and 11 scales it by 32.
    const auto shifted = [](float v, uint32_t shift) {
        if (shift == 0) return v;
        return shift <= 10 ? v / float(1 << shift) : v * float(1 << (16 - shift));
    };
    s = shifted(s, tile.shifts) - float(tile.uls) / 4.0f;
    t = shifted(t, tile.shiftt) - float(tile.ult) / 4.0f;
    const uint32_t filter = (other_h >> 12) & 3;
    // floor, not a plain cast, because a cast would round -0.25 to 0 instead of -1 and make the
    // fraction negative.
    const float fs0 = std::floor(s), ft0 = std::floor(t);
    const int32_t s0 = int32_t(fs0), t0 = int32_t(ft0);
    if (point || filter == 0) return fetch(tile, s0, t0);
    // The three-point filter: the texel's triangle of the two-by-two quad.
    const float fs = s - fs0, ft = t - ft0;
    const Colour t00 = fetch(tile, s0, t0), t10 = fetch(tile, s0 + 1, t0), t01 = fetch(tile, s0, t0 + 1),
                 t11 = fetch(tile, s0 + 1, t0 + 1);
    const auto mix = [](int32_t base, int32_t x, int32_t y, float fx, float fy) {
        return int32_t(std::lround(float(base) + fx * float(x - base) + fy * float(y - base)));
    };
    Colour out;
    // Below the diagonal the colour starts from t00, above it from t11 with the fractions
    // reversed. For fs 0.25, ft 0.5 and reds 0, 100 and 200 in t00, t10 and t01, the result is 0 +
    // 25 + 100 = 125. On the diagonal both branches give the same blend of t10 and t01, so no seam
    // shows.
    if (fs + ft < 1.0f) {
        out.r = mix(t00.r, t10.r, t01.r, fs, ft), out.g = mix(t00.g, t10.g, t01.g, fs, ft);
        out.b = mix(t00.b, t10.b, t01.b, fs, ft), out.a = mix(t00.a, t10.a, t01.a, fs, ft);
    } else {
        out.r = mix(t11.r, t01.r, t10.r, 1 - fs, 1 - ft), out.g = mix(t11.g, t01.g, t10.g, 1 - fs, 1 - ft);
        out.b = mix(t11.b, t01.b, t10.b, 1 - fs, 1 - ft), out.a = mix(t11.a, t01.a, t10.a, 1 - fs, 1 - ft);
    }
    return out;
}

} // namespace brelk::pictures::detail
