// The oracle's rasteriser: fill and texture rectangles with the RDP's corner rules per cycle
// type, triangles sampled at pixel centres with perspective-correct attributes, the colour
// combiner, alpha compare and coverage from alpha, the blender and the depth test.
#include <algorithm>
#include <cmath>

#include "machine.hpp"

namespace brelk::pictures::detail {

namespace {

int32_t clamp8(int32_t v) { return std::clamp(v, 0, 255); }

// Z values: 14-bit floating depth plus 2-bit delta in memory, 18-bit linear depth as the RDP
// compares it, kept here in units of the 15-bit integer depth of the rasteriser.
float decompress_depth(uint16_t stored) {
    // The stored depth has a 3-bit exponent and an 11-bit mantissa, with finer steps towards the
    // far end. The two low bits of the halfword are dropped.
    static constexpr uint32_t base[8] = {0x00000, 0x20000, 0x30000, 0x38000, 0x3C000, 0x3E000, 0x3F000, 0x3F800};
    static constexpr uint32_t shift[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    const uint32_t compressed = stored >> 2;
    const uint32_t exponent = compressed >> 11, mantissa = compressed & 0x7FF;
    // Dividing by 8 takes 18 bits to the 15-bit scale. Exponent 0 with mantissa 1 gives 64 / 8 =
    // 8; the largest value, exponent 7 with mantissa 0x7FF, gives 0x3FFFF / 8 = 32767.875.
    return float(base[exponent] + (mantissa << shift[exponent])) / 8.0f;
}

} // namespace

// Images are told apart by address and width, so one address used at two widths has two pictures.
// A new picture starts from what memory holds, so pixels that no draw touches keep the memory's
// contents.
ColourImage& Machine::current_image() {
    for (ColourImage& image : frame.images) {
        if (image.address == colour_image && image.width == colour_image_width) return image;
    }
    ColourImage image;
    image.address = colour_image;
    image.width = colour_image_width;
    image.size = colour_image_size;
    image.picture = Picture(colour_image_width, options.image_height);
    // An owner of -1 marks a pixel that no draw has written; otherwise it is an index into
    // frame.draws.
    image.owner.assign(size_t(colour_image_width) * options.image_height, -1);
    // The cut picture starts fully transparent. Pixels rejected by alpha or coverage are entered
    // with alpha 255, which tells a rejected black pixel from an untouched one.
    image.cut = Picture(colour_image_width, options.image_height, Rgba{0, 0, 0, 0});
    for (uint32_t y = 0; y < options.image_height; y++) {
        for (uint32_t x = 0; x < colour_image_width; x++) {
            const uint32_t pixel = y * colour_image_width + x;
            if (colour_image_size == 3) {
                const uint32_t w = memory.word(colour_image + 4 * pixel);
                image.picture.at(x, y) = Rgba{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
            } else {
                image.picture.at(x, y) = from_5551(memory.half(colour_image + 2 * pixel));
            }
        }
    }
    frame.images.push_back(std::move(image));
    return frame.images.back();
}

// Depths are kept per depth image address and loaded from memory on first use. The size comes from
// the current colour image, and a change in the number of pixels reloads the whole buffer,
// dropping depths drawn so far.
std::vector<float>& Machine::depth_buffer() {
    std::vector<float>& buffer = depth_buffers[depth_image];
    const size_t pixels = size_t(colour_image_width) * options.image_height;
    if (buffer.size() != pixels) {
        buffer.resize(pixels);
        for (size_t i = 0; i < pixels; i++) buffer[i] = decompress_depth(memory.half(depth_image + 2 * uint32_t(i)));
    }
    return buffer;
}

// Scissor corners are in quarter pixels and round up: 40 gives 10 and 41 gives 11. The right and
// bottom edges are exclusive in the resulting box.
Box Machine::scissor_box() const {
    return Box{int32_t((scissor[0] + 3) >> 2), int32_t((scissor[1] + 3) >> 2), int32_t((scissor[2] + 3) >> 2),
               int32_t((scissor[3] + 3) >> 2)};
}

Draw& Machine::begin_draw(Draw::Kind kind, uint32_t command) {
    // The RDP keeps its scissor from task to task: a list that draws before it sets one draws
    // into whatever the previous list left.
    if (!scissor_set) problem("a draw before the list sets its scissor");
    Draw d;
    d.kind = kind;
    d.command = command;
    d.colour_image = colour_image;
    d.cycle_type = cycle_type(other_h);
    // The box starts inside out, so the first pixel sets all four edges through min and max.
    d.bounds = Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    frame.draws.push_back(d);
    draw = &frame.draws.back();
    return *draw;
}

// A draw that reached no pixel still has its inside-out box, which becomes an empty one here.
void Machine::end_draw() {
    if (draw != nullptr && draw->bounds.x0 == INT32_MAX) draw->bounds = Box{};
    draw = nullptr;
}

namespace {

// The right and bottom edges are exclusive, hence the + 1: the single pixel (5, 7) gives 5, 7 to
// 6, 8.
void grow(Box& box, int32_t x, int32_t y) {
    box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
}

} // namespace

// Takes one pixel through alpha compare, coverage, depth and blending, in that order, and stores
// it if it passes. A draw must be open, because bounds and counts are updated through the draw
// pointer.
void Machine::write_pixel(int32_t x, int32_t y, Colour colour, float depth, bool has_depth, float delta_z) {
    ColourImage& image = current_image();
    if (x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= options.image_height) return;
    // The bounds grow before the tests, so they also take in pixels that are then rejected, while
    // written counts only the stored ones.
    grow(draw->bounds, x, y);
    const size_t pixel = size_t(y) * image.width + uint32_t(x);
    const uint32_t cycle = cycle_type(other_h);
    Rgba& target = image.picture.at(uint32_t(x), uint32_t(y));
    if (cycle == 2) {
        // Copy mode writes the texel; with alpha compare a texel without alpha is skipped.
        if ((other_l & 3) && colour.a == 0) {
            image.cut.at(uint32_t(x), uint32_t(y)) = Rgba{uint8_t(clamp8(colour.r)), uint8_t(clamp8(colour.g)), uint8_t(clamp8(colour.b)), 255};
            return;
        }
        target = Rgba{uint8_t(clamp8(colour.r)), uint8_t(clamp8(colour.g)), uint8_t(clamp8(colour.b)), 255};
        image.owner[pixel] = int32_t(frame.draws.size() - 1);
        draw->written++;
        return;
    }
    // Alpha compare against the blend colour's alpha, then coverage taken from alpha.
    const auto left_out = [&] {
        image.cut.at(uint32_t(x), uint32_t(y)) = Rgba{uint8_t(clamp8(colour.r)), uint8_t(clamp8(colour.g)), uint8_t(clamp8(colour.b)), 255};
    };
    const uint32_t alpha_compare = other_l & 3;
    // An alpha equal to the blend colour's alpha passes; only a smaller one is left out.
    if (alpha_compare == 1 && colour.a < blend_colour.a) return left_out();
    if (alpha_compare == 3) problem("dithered alpha compare");
    // Coverage: full inside the draw. Coverage times alpha scales it by the alpha, and with
    // anti-aliasing on a pixel left without coverage is not written (the cut-out edge of
    // textures drawn that way); alpha from coverage gives the blender the coverage as alpha.
    int32_t coverage = 8;
    // The result is alpha / 32 rounded down: alpha 255 gives 7, 32 gives 1, and 31 gives 0, which
    // the next line leaves out when anti-aliasing is on.
    if (other_l & 0x1000) coverage = ((clamp8(colour.a) * 8 + 4) >> 3) >> 5;
    if ((other_l & 0x8) && coverage == 0) return left_out();
    // Full coverage, 8 << 5, is 256 and must be capped to fit a byte; a coverage of 7 gives 224.
    if (other_l & 0x2000) colour.a = std::min(coverage << 5, 255);
    const bool depth_compare = other_l & 0x10, depth_update = other_l & 0x20;
    if ((depth_compare || depth_update) && depth_image != 0) {
        std::vector<float>& buffer = depth_buffer();
        // Without a depth of its own the pixel counts as 0, the nearest value, since smaller
        // depths pass the test.
        const float z = has_depth ? depth : 0.0f;
        const uint32_t mode = (other_l >> 10) & 3;
        if (depth_compare) {
            // A decal passes only within a range around the stored depth, on either side: the
            // depth its surface spans across the pixel (delta Z), at least a small one. Over a
            // surface drawn without depth (the cleared depth far behind) it is not drawn.
            const bool pass = mode == 3 ? std::abs(z - buffer[pixel]) <= std::max(64.0f, delta_z) : z <= buffer[pixel];
            // Returning before the update leaves the stored depth as it was, so a hidden pixel
            // does not affect later draws.
            if (!pass) return;
        }
        if (depth_update) buffer[pixel] = z;
    }
    // The old pixel is copied before anything is written, so both blender cycles see the same
    // memory colour. Its alpha counts as full.
    const Colour memory_colour{target.r, target.g, target.b, 255};
    // The blender: (P x A + M x B) / (A + B) when forced, the first input otherwise. In one-cycle
    // mode the first cycle's selection applies; in two-cycle mode the second cycle blends the
    // first's result.
    const auto blend = [&](uint32_t cycle_index, Colour in, Colour shade) {
        const uint32_t bits = other_l >> 16;
        // Each cycle has four 2-bit selectors. In the upper half of the mode word the first
        // cycle's are at bits 14, 10, 6 and 2, and the second cycle's lie two bits lower.
        const uint32_t p = (bits >> (14 - 2 * cycle_index)) & 3, a = (bits >> (10 - 2 * cycle_index)) & 3,
                       m = (bits >> (6 - 2 * cycle_index)) & 3, b = (bits >> (2 - 2 * cycle_index)) & 3;
        const auto choose = [&](uint32_t which) {
            return which == 0 ? in : which == 1 ? memory_colour : which == 2 ? blend_colour : fog_colour;
        };
        const Colour pc = choose(p), mc = choose(m);
        if (!(other_l & 0x4000)) return pc;
        // The pixel's own alpha is used in both cycles, not that of the first cycle's result. With
        // alpha 128 and B as one minus alpha, 200 over 40 gives (200 * 128 + 40 * 127) / 255 =
        // 120.
        const int32_t av = a == 0 ? clamp8(colour.a) : a == 1 ? fog_colour.a : a == 2 ? clamp8(shade.a) : 0;
        const int32_t bv = b == 0 ? 255 - av : b == 1 ? 255 : b == 2 ? 255 : 0;
        // Both weights are zero when both selectors are 3, for instance; the division below would
        // then fail.
        if (av + bv == 0) return pc;
        Colour out;
        out.r = (pc.r * av + mc.r * bv) / (av + bv), out.g = (pc.g * av + mc.g * bv) / (av + bv);
        out.b = (pc.b * av + mc.b * bv) / (av + bv), out.a = colour.a;
        return out;
    };
    Colour result = blend(0, colour, colour);
    if (cycle == 1) result = blend(1, result, colour);
    // The picture is stored opaque; the blended alpha does not reach it.
    target = Rgba{uint8_t(clamp8(result.r)), uint8_t(clamp8(result.g)), uint8_t(clamp8(result.b)), 255};
    image.owner[pixel] = int32_t(frame.draws.size() - 1);
    draw->written++;
}

// Evaluates (A - B) * C + D for colour and alpha, with the inputs picked by the combine words.
// texel1 is a copy of texel0, so selecting either gives the same value.
Colour Machine::combine(const PixelInputs& inputs, Colour& texel0) {
    Colour texel1 = texel0;
    const uint32_t w0 = combine_w0, w1 = combine_w1;
    const uint32_t cycle = cycle_type(other_h);
    const Colour one{255, 255, 255, 255}, zero{0, 0, 0, 0};
    // This stays zero in one-cycle mode. In two-cycle mode the first cycle's result goes in, and
    // the selectors see it because the lambdas capture by reference.
    Colour combined{};
    const auto colour_a = [&](uint32_t sel) -> Colour {
        switch (sel) {
        case 0: return combined;
        case 1: return texel0;
        case 2: return texel1;
        case 3: return primitive;
        case 4: return inputs.shade;
        case 5: return environment;
        case 6: return one;
        default: return zero;
        }
    };
    const auto colour_c = [&](uint32_t sel) -> Colour {
        const auto alpha = [](int32_t v) { return Colour{v, v, v, v}; };
        // Selectors 0 to 5 mean the same as for the other colour inputs. From 6 on the multiplier
        // has its own list, mostly alphas spread over all channels, and 6 is no longer white.
        if (sel < 6) return colour_a(sel);
        switch (sel) {
        case 7: return alpha(combined.a);
        case 8: return alpha(texel0.a);
        case 9: return alpha(texel1.a);
        case 10: return alpha(primitive.a);
        case 11: return alpha(inputs.shade.a);
        case 12: return alpha(environment.a);
        case 14: return alpha(int32_t(prim_lod_fraction));
        default:
            if (sel == 6 || sel == 13 || sel == 15) problem("combiner multiplier input " + std::to_string(sel));
            return zero;
        }
    };
    const auto alpha_input = [&](uint32_t sel, bool multiplier) -> int32_t {
        switch (sel) {
        case 0: return multiplier ? 0 : combined.a; // the multiplier's 0 is the LOD fraction
        case 1: return texel0.a;
        case 2: return texel1.a;
        case 3: return primitive.a;
        case 4: return inputs.shade.a;
        case 5: return environment.a;
        case 6: return multiplier ? int32_t(prim_lod_fraction) : 255;
        default: return 0;
        }
    };
    const auto mix = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        // Adding the top bit turns 255 into 256, so a full multiplier leaves a value unchanged:
        // 200 * 256 + 128 shifted right by 8 is 200. With a multiplier of 128 the scale is 129 and
        // 200 becomes 101.
        const int32_t scale = c + (c >> 7);
        return clamp8(((a - b) * scale + (d << 8) + 0x80) >> 8);
    };
    const auto run_cycle = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac, uint32_t ad) {
        // Subtrahend selectors 6 and 7 are replaced by 8, which reads as zero, so the 6 that means
        // white for input A cannot slip in; the case is reported as a problem below.
        const Colour ca = colour_a(a), cb = colour_a(b == 6 || b == 7 ? 8 : b), cc = colour_c(c);
        const Colour cd = d == 6 ? one : d == 7 ? zero : colour_a(d);
        if (b == 6 || b == 7) problem("combiner subtrahend input " + std::to_string(b));
        Colour out;
        out.r = mix(ca.r, cb.r, cc.r, cd.r), out.g = mix(ca.g, cb.g, cc.g, cd.g), out.b = mix(ca.b, cb.b, cc.b, cd.b);
        out.a = mix(alpha_input(aa, false), alpha_input(ab, false), alpha_input(ac, true), alpha_input(ad, false));
        return out;
    };
    // Names ending in 0 belong to the first cycle and those ending in 1 to the second; the ones
    // starting with a doubled or second letter after a, as in aa0 or ac0, select alpha inputs.
    const uint32_t a0 = (w0 >> 20) & 0xF, c0 = (w0 >> 15) & 0x1F, aa0 = (w0 >> 12) & 7, ac0 = (w0 >> 9) & 7;
    const uint32_t a1 = (w0 >> 5) & 0xF, c1 = w0 & 0x1F;
    const uint32_t b0 = (w1 >> 28) & 0xF, b1 = (w1 >> 24) & 0xF, aa1 = (w1 >> 21) & 7, ac1 = (w1 >> 18) & 7;
    const uint32_t d0 = (w1 >> 15) & 7, ab0 = (w1 >> 12) & 7, ad0 = (w1 >> 9) & 7, d1 = (w1 >> 6) & 7, ab1 = (w1 >> 3) & 7,
                   ad1 = w1 & 7;
    if (cycle == 1) {
        // The result must be stored before the second run, whose selectors may ask for the
        // combined colour.
        combined = run_cycle(a0, b0, c0, d0, aa0, ab0, ac0, ad0);
        return run_cycle(a1, b1, c1, d1, aa1, ab1, ac1, ad1);
    }
    // One-cycle mode runs the second cycle's formula.
    return run_cycle(a1, b1, c1, d1, aa1, ab1, ac1, ad1);
}

// Corners are in quarter pixels. A right edge of 1196 is 299 pixels: fill mode draws column 299 as
// well, while one-cycle mode ends with column 298.
void Machine::fill_rectangle(uint32_t command, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    const uint32_t cycle = cycle_type(other_h);
    if (cycle == 2) {
        problem("fill rectangle in copy mode");
        return;
    }
    // Fill and copy modes include the lower-right corner's pixel; the other modes stop before it.
    Box box{int32_t((ulx + 3) >> 2), int32_t((uly + 3) >> 2), int32_t(lrx >> 2), int32_t(lry >> 2)};
    if (cycle == 3) box.x1++, box.y1++;
    else box.x1 = int32_t((lrx + 3) >> 2), box.y1 = int32_t((lry + 3) >> 2);
    const Box sc = scissor_box();
    box.x0 = std::max(box.x0, sc.x0), box.y0 = std::max(box.y0, sc.y0);
    box.x1 = std::min(box.x1, sc.x1), box.y1 = std::min(box.y1, sc.y1);
    // The decompressed depths are kept apart from the pictures, so a clear must be entered here
    // too; otherwise later depth tests would compare with the old values. The same fill is still
    // drawn as colour below.
    if (cycle == 3 && colour_image == depth_image && depth_image != 0) {
        // Clearing the depth image through the colour path.
        std::vector<float>& buffer = depth_buffer();
        for (int32_t y = std::max(box.y0, 0); y < box.y1 && uint32_t(y) < options.image_height; y++) {
            for (int32_t x = std::max(box.x0, 0); x < box.x1 && uint32_t(x) < colour_image_width; x++) {
                // The fill register holds two 16-bit pixels: even columns take the upper half and
                // odd columns the lower. With 0x12345678, column 0 gets 0x1234 and column 1 gets
                // 0x5678.
                const uint16_t value = uint16_t((x & 1) ? fill_colour : fill_colour >> 16);
                buffer[size_t(y) * colour_image_width + uint32_t(x)] = decompress_depth(value);
            }
        }
    }
    begin_draw(Draw::Kind::FillRectangle, command);
    for (int32_t y = box.y0; y < box.y1; y++) {
        for (int32_t x = box.x0; x < box.x1; x++) {
            // Fill mode stores the register's colour directly, without combiner, alpha compare,
            // depth test or blender, so it does its own bounds check and bookkeeping instead of
            // using write_pixel.
            if (cycle == 3) {
                ColourImage& image = current_image();
                if (x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= options.image_height) continue;
                Rgba value;
                if (colour_image_size == 3) {
                    value = Rgba{uint8_t(fill_colour >> 24), uint8_t(fill_colour >> 16), uint8_t(fill_colour >> 8), 255};
                } else {
                    value = from_5551(uint16_t((x & 1) ? fill_colour : fill_colour >> 16));
                    value.a = 255;
                }
                grow(draw->bounds, x, y);
                image.picture.at(uint32_t(x), uint32_t(y)) = value;
                image.owner[size_t(y) * image.width + uint32_t(x)] = int32_t(frame.draws.size() - 1);
                draw->written++;
                continue;
            }
            PixelInputs inputs;
            Colour texel{};
            // Rectangles have no depth of their own: with the primitive depth bit set they use
            // that register, and otherwise write_pixel takes 0.
            write_pixel(x, y, combine(inputs, texel), float(prim_depth & 0x7FFF), (other_l & 4) != 0);
        }
    }
    end_draw();
}

void Machine::texture_rectangle(uint32_t command, uint32_t w0, uint32_t w1, uint32_t st, uint32_t steps, bool flip) {
    const uint32_t cycle = cycle_type(other_h);
    if (cycle == 3) {
        problem("texture rectangle in fill mode");
        return;
    }
    const uint32_t lrx = (w0 >> 12) & 0xFFF, lry = w0 & 0xFFF, tile = (w1 >> 24) & 7, ulx = (w1 >> 12) & 0xFFF, uly = w1 & 0xFFF;
    // Texture coordinates are signed with 5 fraction bits and the steps with 10: a coordinate of
    // 48 is 1.5 texels, and a step of 1024 is one texel per pixel. In copy mode it takes 4096 for
    // that.
    const float s0 = float(int16_t(st >> 16)) / 32.0f, t0 = float(int16_t(st & 0xFFFF)) / 32.0f;
    float dsdx = float(int16_t(steps >> 16)) / 1024.0f;
    const float dtdy = float(int16_t(steps & 0xFFFF)) / 1024.0f;
    Box box{int32_t((ulx + 3) >> 2), int32_t((uly + 3) >> 2), 0, 0};
    if (cycle == 2) {
        box.x1 = int32_t(lrx >> 2) + 1, box.y1 = int32_t(lry >> 2) + 1;
        dsdx /= 4.0f; // copy mode steps four texels per cycle
    } else {
        box.x1 = int32_t((lrx + 3) >> 2), box.y1 = int32_t((lry + 3) >> 2);
    }
    const Box sc = scissor_box();
    // The unclipped corner is kept because the texture is anchored to it. If the rectangle starts
    // at column 10 and the scissor at 16, the first pixel drawn is 6 steps into the texture.
    const int32_t first_x = box.x0, first_y = box.y0;
    box.x0 = std::max(box.x0, sc.x0), box.y0 = std::max(box.y0, sc.y0);
    box.x1 = std::min(box.x1, sc.x1), box.y1 = std::min(box.y1, sc.y1);
    Draw& d = begin_draw(Draw::Kind::TextureRectangle, command);
    d.s = s0, d.t = t0;
    name_texture(d, tile);
    for (int32_t y = box.y0; y < box.y1; y++) {
        for (int32_t x = box.x0; x < box.x1; x++) {
            const float dx = float(x - first_x), dy = float(y - first_y);
            // When flipped, s advances down the rows and t along the columns, each keeping its own
            // step.
            const float s = flip ? s0 + dy * dsdx : s0 + dx * dsdx;
            const float t = flip ? t0 + dx * dtdy : t0 + dy * dtdy;
            // Rectangles take the texel at the pixel's corner; copy mode does not filter.
            Colour texel = sample(tile, s, t, cycle == 2);
            if (cycle == 2) {
                write_pixel(x, y, texel, 0, false);
                continue;
            }
            PixelInputs inputs;
            inputs.textured = true;
            write_pixel(x, y, combine(inputs, texel), float(prim_depth & 0x7FFF), (other_l & 4) != 0);
        }
    }
    end_draw();
}

// Draws one triangle into a draw that the caller has already opened; it neither begins nor ends
// one. flat supplies the shade for the whole triangle when smooth is off.
void Machine::rasterise(uint32_t command, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool smooth,
                        const ScreenVertex& flat) {
    (void)command;
    const Box sc = scissor_box();
    const int32_t x0 = std::max(sc.x0, int32_t(std::floor(std::min({a.x, b.x, c.x}))));
    // This box is only a loose limit, a column wider than needed at times; the weights decide
    // which pixels are inside.
    const int32_t x1 = std::min(sc.x1, int32_t(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
    const int32_t y0 = std::max(sc.y0, int32_t(std::floor(std::min({a.y, b.y, c.y}))));
    const int32_t y1 = std::min(sc.y1, int32_t(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
    // Twice the signed area. The weights are divided by it, so both windings give positive weights
    // inside, and a triangle without area must leave before that division.
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0) return;
    const bool textured = texture_on;
    const bool perspective = (other_h >> 19) & 1;
    const bool z_from_primitive = other_l & 4;
    // Delta Z: how much the depth changes across one pixel, |dz/dx| + |dz/dy|.
    const float delta_z = z_from_primitive ? 0.0f
                                           : std::abs(((b.z - a.z) * (c.y - a.y) - (c.z - a.z) * (b.y - a.y)) / area) +
                                                 std::abs(((c.z - a.z) * (b.x - a.x) - (b.z - a.z) * (c.x - a.x)) / area);
    // Each weight is the share of the area opposite its corner, and the three add up to 1. For
    // corners (0, 0), (8, 0) and (0, 8), the point (0.5, 0.5) gives 0.875, 0.0625 and 0.0625.
    const auto weights = [&](float px, float py, float& wa, float& wb, float& wc) {
        wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
        wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        wc = 1.0f - wa - wb;
    };
    for (int32_t y = y0; y < y1; y++) {
        for (int32_t x = x0; x < x1; x++) {
            // Coverage at the pixel's centre; the attributes as the RDP steps them, at the pixel's
            // corner.
            float wa, wb, wc;
            weights(float(x) + 0.5f, float(y) + 0.5f, wa, wb, wc);
            if (wa < 0 || wb < 0 || wc < 0) continue;
            // The corner may lie just outside the triangle, so a weight can be slightly negative
            // here and the attributes run a little past those of the vertices.
            weights(float(x), float(y), wa, wb, wc);
            PixelInputs inputs;
            // Attributes are linear on the screen only after division by w, so they are mixed that
            // way and divided by the mixed 1/w. Halfway between 0 at 1/w 1 and 100 at 1/w 0.25,
            // the result is 12.5 / 0.625 = 20, not 50.
            const float iw = wa * a.inverse_w + wb * b.inverse_w + wc * c.inverse_w;
            const auto attribute = [&](float va, float vb, float vc) {
                return (wa * va * a.inverse_w + wb * vb * b.inverse_w + wc * vc * c.inverse_w) / iw;
            };
            if (smooth) {
                inputs.shade = Colour{int32_t(std::lround(attribute(a.r, b.r, c.r))), int32_t(std::lround(attribute(a.g, b.g, c.g))),
                                      int32_t(std::lround(attribute(a.b, b.b, c.b))), int32_t(std::lround(attribute(a.a, b.a, c.a)))};
            } else {
                inputs.shade = Colour{int32_t(flat.r), int32_t(flat.g), int32_t(flat.b), int32_t(flat.a)};
            }
            Colour texel{};
            if (textured) {
                // With the perspective bit clear, the coordinates are mixed linearly on the
                // screen.
                const float s = perspective ? attribute(a.s, b.s, c.s) : wa * a.s + wb * b.s + wc * c.s;
                const float t = perspective ? attribute(a.t, b.t, c.t) : wa * a.t + wb * b.t + wc * c.t;
                texel = sample(texture_tile, s, t, false);
                inputs.textured = true;
            }
            // Depth is mixed without the w correction, as screen depth is already linear across
            // the triangle.
            const float z = wa * a.z + wb * b.z + wc * c.z;
            write_pixel(x, y, combine(inputs, texel), z_from_primitive ? float(prim_depth & 0x7FFF) : z, true, delta_z);
        }
    }
}

} // namespace brelk::pictures::detail
