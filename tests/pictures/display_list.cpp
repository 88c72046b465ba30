// The oracle's walk over a display list of the first-generation format and its RSP: segments,
// sub-lists, the matrix stack, viewport, lights, vertices and triangles, and the RDP commands
// handed on to the rasteriser and texture memory.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine.hpp"

namespace brelk::pictures {

// Interprets a recorded display list and fills a frame with the draws it makes and the problems
// met on the way. The run loop reads commands of two words, follows sub-lists through a return
// stack and changes the machine's state, on which later commands depend. Vertices are transformed
// and lit when they are loaded, so matrices, lights and texture scale must be set before them; a
// triangle then clips, projects and culls the stored vertices and passes the rest to the
// rasteriser. Commands for the RDP mostly store registers, which loads and draws read later.
const char* kind_name(Draw::Kind kind) {
    switch (kind) {
    case Draw::Kind::FillRectangle: return "fill rectangle";
    case Draw::Kind::TextureRectangle: return "texture rectangle";
    case Draw::Kind::Triangle: return "triangle";
    }
    return "draw";
}

const ColourImage* OracleFrame::image(uint32_t address) const {
    for (const ColourImage& image : images) {
        if (image.address == address) return &image;
    }
    return nullptr;
}

// Picks the image that most draws went to. On a tie the earlier image wins, and an image without
// draws isn't chosen, so the result can be null.
const ColourImage* OracleFrame::main_image() const {
    const ColourImage* best = nullptr;
    size_t best_count = 0;
    for (const ColourImage& image : images) {
        const size_t count = size_t(std::count_if(draws.begin(), draws.end(), [&](const Draw& d) { return d.colour_image == image.address; }));
        if (count > best_count) {
            best = &image;
            best_count = count;
        }
    }
    return best;
}

// The machine writes into the frame while it runs. Problems and misses are added only afterwards,
// when their counts are final.
OracleFrame draw_display_list(const GuestView& memory, uint32_t list, const OracleOptions& options) {
    OracleFrame frame;
    detail::Machine machine(memory, frame, options);
    machine.run(list);
    for (const auto& [text, count] : machine.problem_counts) {
        frame.problems.push_back(count > 1 ? text + " (" + std::to_string(count) + " times)" : text);
    }
    if (memory.misses() != 0) frame.problems.push_back(std::to_string(memory.misses()) + " reads outside the recorded memory");
    return frame;
}

namespace detail {

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

int16_t s16(uint32_t value) { return int16_t(uint16_t(value)); }

constexpr uint32_t G_SHADE = 0x4, G_CULL_FRONT = 0x1000, G_CULL_BACK = 0x2000, G_FOG = 0x10000,
                   G_LIGHTING = 0x20000, G_TEXTURE_GEN = 0x40000, G_SHADING_SMOOTH = 0x200;

} // namespace

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Vertices are row vectors here, so the product applies a first and b second, and a translation
// sits in elements 12 to 14.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += a[row * 4 + k] * b[k * 4 + column];
            out[row * 4 + column] = sum;
        }
    }
    return out;
}

uint32_t cycle_type(uint32_t other_h) { return (other_h >> 20) & 3; }

Machine::Machine(const GuestView& memory_, OracleFrame& frame_, const OracleOptions& options_)
    : memory(memory_), frame(frame_), options(options_) {}

// Equal texts share one counter and become one line of the frame's problems; a text with an
// address in it is counted per address.
void Machine::problem(const std::string& text) { problem_counts[text]++; }

// Bits 24 to 27 pick the segment and the low 24 bits are the offset. With segment 6 at 0x200000,
// 0x06001000 becomes 0x201000; the sum wraps at 24 bits.
uint32_t Machine::resolve(uint32_t segmented) const {
    return (segments[(segmented >> 24) & 0xF] + (segmented & 0xFFFFFF)) & 0xFFFFFF;
}

// Ends at an end command with no caller left, at the command limit or when sub-lists nest too
// deeply. The limit also stops a list that jumps back into itself. The start address is masked but
// not looked up in the segments, unlike addresses inside the list.
void Machine::run(uint32_t list) {
    uint32_t cursor = list & 0xFFFFF8;
    while (true) {
        if (frame.commands >= options.command_limit) {
            problem("the list runs past " + std::to_string(options.command_limit) + " commands");
            return;
        }
        const uint32_t address = cursor;
        const uint32_t w0 = memory.word(cursor), w1 = memory.word(cursor + 4);
        cursor += 8;
        frame.commands++;
        const uint32_t opcode = w0 >> 24;
        switch (opcode) {
        case 0x00: break; // no-op
        case 0x01: load_matrix(resolve(w1), (w0 >> 16) & 0xFF); break;
        case 0x03: {
            const uint32_t index = (w0 >> 16) & 0xFF, at = resolve(w1);
            // Scale comes in the first eight bytes and translation in the next eight. X and y are
            // in quarter pixels, so a stored 640 means 160; z keeps its units.
            if (index == 0x80) {
                for (int k = 0; k < 3; k++) {
                    const float scale = s16(memory.half(at + 2 * k)), translate = s16(memory.half(at + 8 + 2 * k));
                    viewport_scale[k] = k < 2 ? scale / 4.0f : scale;
                    viewport_translate[k] = k < 2 ? translate / 4.0f : translate;
                }
            } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
                // Even indices from 0x86 to 0x94 give slots 0 to 7. The direction is read as
                // signed bytes, the colour as unsigned ones.
                Light& light = lights[(index - 0x86) / 2];
                light.r = memory.byte(at), light.g = memory.byte(at + 1), light.b = memory.byte(at + 2);
                light.x = int8_t(memory.byte(at + 8)), light.y = int8_t(memory.byte(at + 9)), light.z = int8_t(memory.byte(at + 10));
            } else if (index == 0x82 || index == 0x84) {
                // Look-at vectors matter only to texture generation, reported where it is used.
            } else {
                problem("move memory index " + hex(index));
            }
            break;
        }
        case 0x04: load_vertices(resolve(w1), ((w0 >> 20) & 0xF) + 1, (w0 >> 16) & 0xF); break;
        case 0x06:
            // A zero here is a call: the cursor, already past this command, is saved for the
            // return. Other values are a plain branch, so the end of the target list returns to
            // the caller of the current one.
            if (((w0 >> 16) & 0xFF) == 0) {
                if (return_stack.size() >= 18) {
                    problem("sub-lists nested deeper than 18 at " + hex(address));
                    return;
                }
                return_stack.push_back(cursor);
            }
            cursor = resolve(w1) & ~7u;
            break;
        case 0xB4: break; // the first RDP half word (the perspective normalisation): only precision
        case 0xB6: geometry_mode &= ~w1; break;
        case 0xB7: geometry_mode |= w1; break;
        case 0xB8:
            if (return_stack.empty()) return;
            cursor = return_stack.back();
            return_stack.pop_back();
            break;
        case 0xB9:
        case 0xBA: {
            const uint32_t shift = (w0 >> 8) & 0xFF, length = w0 & 0xFF;
            // A field of 32 bits is handled apart because shifting a 32-bit value by 32 is
            // undefined. Shift 20 and length 2 give the mask 0x300000, which is the cycle type,
            // and leave the other bits of the mode word as they were.
            const uint32_t mask = length >= 32 ? 0xFFFFFFFFu : (((1u << length) - 1) << shift);
            uint32_t& mode = opcode == 0xB9 ? other_l : other_h;
            mode = (mode & ~mask) | (w1 & mask);
            break;
        }
        case 0xBB:
            texture_scale_s = w1 >> 16, texture_scale_t = w1 & 0xFFFF;
            texture_levels = (w0 >> 11) & 7, texture_tile = (w0 >> 8) & 7, texture_on = (w0 & 0xFF) != 0;
            break;
        case 0xBC: {
            const uint32_t index = w0 & 0xFF, offset = (w0 >> 8) & 0xFFFF;
            // 0x80000040 gives 0x40 >> 5 = 2 records, less one for the ambient light: one light.
            // The cap of 7 keeps the ambient record, which is read at index light_count, within
            // slots 0 to 7.
            if (index == 2) light_count = std::min<uint32_t>((((w1 & 0x7FFFFFFF) >> 5) - 1) & 0xFF, 7);
            else if (index == 6) segments[(offset >> 2) & 0xF] = w1 & 0xFFFFFF;
            else if (index == 8) fog_multiplier = s16(w1 >> 16), fog_offset = s16(w1);
            else if (index == 10 && (offset >> 5) < 8) {
                // A slot spans 32 bytes of offset, so 0x20 and 0x24 both reach light 1. Only the
                // colour changes; the direction stays.
                Light& light = lights[offset >> 5];
                light.r = uint8_t(w1 >> 24), light.g = uint8_t(w1 >> 16), light.b = uint8_t(w1 >> 8);
            } else if (index == 4 || index == 0x0E) {
                // Clip ratio and perspective normalisation: precision and guard band only.
            } else {
                problem("move word index " + hex(index));
            }
            break;
        }
        case 0xBD:
            // The bottom matrix is kept, because loads and vertex transforms read the top of the
            // stack without checking for an empty one.
            if (modelview.size() > 1) modelview.pop_back();
            break;
        case 0xBE: break; // cull list: a skipped sub-list draws nothing on the screen either
        // Vertex numbers are stored times ten, so 30 means slot 3. The top byte chooses the vertex
        // that gives the flat colour.
        case 0xBF: triangle(address, ((w1 >> 16) & 0xFF) / 10, ((w1 >> 8) & 0xFF) / 10, (w1 & 0xFF) / 10, w1 >> 24); break;
        case 0xE4:
        case 0xE5: {
            // The rectangle's second half comes in the two following commands.
            const uint32_t first = memory.word(cursor) >> 24, second = memory.word(cursor + 8) >> 24;
            if (first != 0xB3 || second != 0xB2) {
                problem("texture rectangle at " + hex(address) + " not followed by its two half words");
            }
            const uint32_t st = memory.word(cursor + 4), steps = memory.word(cursor + 12);
            // Steps over both half words so that the loop doesn't meet them as commands of their
            // own. They are also left out of the command count.
            cursor += 16;
            texture_rectangle(address, w0, w1, st, steps, opcode == 0xE5);
            break;
        }
        case 0xB2:
        case 0xB3: problem("half word command " + hex(opcode) + " outside a texture rectangle"); break;
        default:
            if (opcode >= 0xC0) rdp_command(address, w0, w1);
            else problem("command " + hex(opcode));
            break;
        }
    }
}

void Machine::load_matrix(uint32_t address, uint32_t parameters) {
    Matrix m{};
    for (int k = 0; k < 16; k++) {
        const int32_t whole = int16_t(memory.half(address + 2 * k));
        const uint32_t fraction = memory.half(address + 32 + 2 * k);
        // Numbers are 16.16 fixed point, with the sixteen whole parts stored ahead of the sixteen
        // fractions. Whole 0xFFFF with fraction 0x8000 is 0xFFFF8000, or -0.5.
        m[k] = float(double(int32_t(uint32_t(whole) << 16 | fraction)) / 65536.0);
    }
    const bool projection_matrix = parameters & 1, load = parameters & 2, push = parameters & 4;
    if (projection_matrix) {
        // The new matrix goes on the left, so it acts on a vertex before the one already there.
        // The push bit has no effect on the projection.
        projection = load ? m : multiply(m, projection);
        return;
    }
    // The copy must be made before the top is changed, so that a pop brings back the old matrix.
    // With a full stack the top is changed without a copy.
    if (push) {
        if (modelview.size() >= 10) problem("model-view stack pushed past 10 matrices");
        else modelview.push_back(modelview.back());
    }
    modelview.back() = load ? m : multiply(m, modelview.back());
}

// Uses the matrices, lights and modes in force now; changing them later leaves loaded vertices as
// they are. A record takes 16 bytes, and its bytes 12 to 14 are a colour or, with lighting on, a
// signed normal.
void Machine::load_vertices(uint32_t address, uint32_t count, uint32_t first) {
    const Matrix mvp = multiply(modelview.back(), projection);
    const Matrix& model = modelview.back();
    if ((geometry_mode & G_LIGHTING) && (geometry_mode & G_TEXTURE_GEN)) problem("texture coordinate generation");
    for (uint32_t k = 0; k < count && first + k < 32; k++) {
        const uint32_t at = address + 16 * k;
        const float x = s16(memory.half(at)), y = s16(memory.half(at + 2)), z = s16(memory.half(at + 4));
        Vertex& v = vertices[first + k];
        v.x = x * mvp[0] + y * mvp[4] + z * mvp[8] + mvp[12];
        v.y = x * mvp[1] + y * mvp[5] + z * mvp[9] + mvp[13];
        v.z = x * mvp[2] + y * mvp[6] + z * mvp[10] + mvp[14];
        v.w = x * mvp[3] + y * mvp[7] + z * mvp[11] + mvp[15];
        // The divisor is 2 to the 21st: 16 fraction bits of the scale and 5 of the coordinate. A
        // stored 1024 at scale 0x8000 gives 16 texels.
        v.s = float(double(int32_t(s16(memory.half(at + 8))) * int32_t(texture_scale_s)) / 2097152.0);
        v.t = float(double(int32_t(s16(memory.half(at + 10))) * int32_t(texture_scale_t)) / 2097152.0);
        const uint8_t c[4] = {memory.byte(at + 12), memory.byte(at + 13), memory.byte(at + 14), memory.byte(at + 15)};
        v.a = c[3];
        if (geometry_mode & G_LIGHTING) {
            // The normal turned into world space by the model-view matrix, lit by the lights as
            // given, plus the ambient record that follows them.
            float n[3] = {int8_t(c[0]) / 128.0f, int8_t(c[1]) / 128.0f, int8_t(c[2]) / 128.0f};
            float wn[3];
            for (int j = 0; j < 3; j++) wn[j] = n[0] * model[j] + n[1] * model[4 + j] + n[2] * model[8 + j];
            const float length = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
            if (length > 0) {
                for (float& value : wn) value /= length;
            }
            const Light& ambient = lights[light_count];
            float colour[3] = {float(ambient.r), float(ambient.g), float(ambient.b)};
            for (uint32_t l = 0; l < light_count; l++) {
                const Light& light = lights[l];
                float d[3] = {float(light.x), float(light.y), float(light.z)};
                const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (dl == 0) continue;
                // A surface turned away from the light gets nothing instead of a negative amount.
                // Dividing by dl makes the length of the given direction irrelevant.
                const float intensity = std::max(0.0f, (wn[0] * d[0] + wn[1] * d[1] + wn[2] * d[2]) / dl);
                colour[0] += intensity * light.r, colour[1] += intensity * light.g, colour[2] += intensity * light.b;
            }
            v.r = std::min(colour[0], 255.0f), v.g = std::min(colour[1], 255.0f), v.b = std::min(colour[2], 255.0f);
        } else {
            v.r = c[0], v.g = c[1], v.b = c[2];
        }
        // Fog replaces the vertex alpha with a depth factor: z/w of 0.9 with multiplier 1000 and
        // offset -800 gives 100.
        if ((geometry_mode & G_FOG) && v.w != 0) {
            v.a = std::clamp(v.z / v.w * fog_multiplier + fog_offset, 0.0f, 255.0f);
        }
        vertex_loaded[first + k] = true;
    }
    if (first + count > 32) problem("vertex load past slot 31");
}

namespace {

// Used before the division by w, where colours and texture coordinates still vary linearly along
// an edge.
Vertex lerp(const Vertex& a, const Vertex& b, float f) {
    Vertex out;
    out.x = a.x + (b.x - a.x) * f, out.y = a.y + (b.y - a.y) * f, out.z = a.z + (b.z - a.z) * f, out.w = a.w + (b.w - a.w) * f;
    out.r = a.r + (b.r - a.r) * f, out.g = a.g + (b.g - a.g) * f, out.b = a.b + (b.b - a.b) * f, out.a = a.a + (b.a - a.a) * f;
    out.s = a.s + (b.s - a.s) * f, out.t = a.t + (b.t - a.t) * f;
    return out;
}

} // namespace

void Machine::triangle(uint32_t command, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t flat) {
    if (v0 >= 32 || v1 >= 32 || v2 >= 32 || !vertex_loaded[v0] || !vertex_loaded[v1] || !vertex_loaded[v2]) {
        problem("triangle with an unloaded vertex at " + hex(command));
        return;
    }
    if (cycle_type(other_h) >= 2) {
        problem("triangle in copy or fill mode at " + hex(command));
        return;
    }
    // Clip against the near plane (z >= -w), the only plane the picture needs: the others fall
    // outside the scissor.
    std::vector<Vertex> polygon{vertices[v0], vertices[v1], vertices[v2]};
    std::vector<Vertex> clipped;
    for (size_t i = 0; i < polygon.size(); i++) {
        const Vertex& a = polygon[i];
        const Vertex& b = polygon[(i + 1) % polygon.size()];
        // The sign tells the side of the near plane, and an edge that changes sign gets a new
        // vertex: da = 3 and db = -1 cut it at 0.75. One vertex behind the plane leaves a quad,
        // two leave a triangle.
        const float da = a.z + a.w, db = b.z + b.w;
        if (da >= 0) clipped.push_back(a);
        if ((da >= 0) != (db >= 0)) clipped.push_back(lerp(a, b, da / (da - db)));
    }
    if (clipped.size() < 3) return;
    std::vector<ScreenVertex> screen;
    for (const Vertex& v : clipped) {
        // A vertex kept by the near clip can still have w at or near zero; the floor avoids
        // dividing by it.
        const float w = v.w > 1e-6f ? v.w : 1e-6f;
        const float inverse = 1.0f / w;
        ScreenVertex sv;
        sv.x = v.x * inverse * viewport_scale[0] + viewport_translate[0];
        sv.y = -v.y * inverse * viewport_scale[1] + viewport_translate[1];
        sv.z = (v.z * inverse * viewport_scale[2] + viewport_translate[2]) * 32.0f;
        sv.inverse_w = inverse;
        sv.r = v.r, sv.g = v.g, sv.b = v.b, sv.a = v.a;
        sv.s = v.s, sv.t = v.t;
        screen.push_back(sv);
    }
    // Winding as the viewer sees it: front faces run counter-clockwise, which with the screen's
    // y downwards gives a negative cross product.
    const ScreenVertex& p0 = screen[0];
    const ScreenVertex& p1 = screen[1];
    const ScreenVertex& p2 = screen[2];
    // The first three corners are enough, since clipping a triangle leaves a flat convex polygon
    // with the same winding.
    const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (area == 0) return;
    const bool front = area < 0;
    if ((front && (geometry_mode & G_CULL_FRONT)) || (!front && (geometry_mode & G_CULL_BACK))) return;
    // Taken from the loaded vertices and not from the clipped ones, as clipping may have removed
    // the chosen corner.
    const Vertex& flat_source = vertices[flat == 1 ? v1 : flat == 2 ? v2 : v0];
    ScreenVertex flat_vertex = screen[0];
    flat_vertex.r = flat_source.r, flat_vertex.g = flat_source.g, flat_vertex.b = flat_source.b, flat_vertex.a = flat_source.a;
    if (!(geometry_mode & G_SHADE)) {
        // Without shading the RDP receives no shade: black, fully transparent.
        for (ScreenVertex& sv : screen) sv.r = sv.g = sv.b = sv.a = 0;
        flat_vertex.r = flat_vertex.g = flat_vertex.b = flat_vertex.a = 0;
    }
    // Opened only after the rejections above, so a culled or clipped-away triangle leaves no draw
    // in the frame.
    Draw& d = begin_draw(Draw::Kind::Triangle, command);
    if (texture_on) name_texture(d, texture_tile);
    // A fan around corner 0: a quad becomes 0,1,2 and 0,2,3, both within the same draw.
    for (size_t i = 1; i + 1 < screen.size(); i++) {
        rasterise(command, screen[0], screen[i], screen[i + 1], (geometry_mode & G_SHADING_SMOOTH) != 0, flat_vertex);
    }
    end_draw();
}

void Machine::rdp_command(uint32_t address, uint32_t w0, uint32_t w1) {
    const uint32_t opcode = w0 >> 24;
    switch (opcode) {
    case 0xC0: break;
    case 0xE6:
    case 0xE7:
    case 0xE8:
    case 0xE9: break; // syncs
    case 0xED:
        scissor[0] = (w0 >> 12) & 0xFFF, scissor[1] = w0 & 0xFFF, scissor[2] = (w1 >> 12) & 0xFFF, scissor[3] = w1 & 0xFFF;
        scissor_set = true;
        if ((w1 >> 24) & 3) problem("interlaced scissor");
        break;
    case 0xEE: prim_depth = uint16_t(w1 >> 16); break;
    // Replaces both mode words at once, while 0xB9 and 0xBA in the run loop change a single field.
    case 0xEF: other_h = w0 & 0xFFFFFF, other_l = w1; break;
    case 0xF0: load_tlut((w1 >> 24) & 7, (w0 >> 12) & 0xFFF, (w1 >> 12) & 0xFFF); break;
    case 0xF2: {
        Tile& tile = tiles[(w1 >> 24) & 7];
        // Only the bounds change here, and 0xF5 sets only the other fields, so the two commands
        // may come in either order.
        tile.uls = (w0 >> 12) & 0xFFF, tile.ult = w0 & 0xFFF, tile.lrs = (w1 >> 12) & 0xFFF, tile.lrt = w1 & 0xFFF;
        break;
    }
    case 0xF3: load_block((w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF, w1 & 0xFFF); break;
    case 0xF4: load_tile((w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF, w1 & 0xFFF); break;
    case 0xF5: {
        Tile& tile = tiles[(w1 >> 24) & 7];
        tile.format = (w0 >> 21) & 7, tile.size = (w0 >> 19) & 3, tile.line = (w0 >> 9) & 0x1FF, tile.tmem = w0 & 0x1FF;
        tile.palette = (w1 >> 20) & 0xF, tile.cmt = (w1 >> 18) & 3, tile.maskt = (w1 >> 14) & 0xF, tile.shiftt = (w1 >> 10) & 0xF;
        tile.cms = (w1 >> 8) & 3, tile.masks = (w1 >> 4) & 0xF, tile.shifts = w1 & 0xF;
        break;
    }
    case 0xF6: fill_rectangle(address, (w1 >> 12) & 0xFFF, w1 & 0xFFF, (w0 >> 12) & 0xFFF, w0 & 0xFFF); break;
    case 0xF7: fill_colour = w1; break;
    // Kept as the raw word, unlike the colours below, which are split into four numbers:
    // 0xFF8000FF becomes 255, 128, 0, 255.
    case 0xF8: fog_colour = {int32_t(w1 >> 24), int32_t((w1 >> 16) & 0xFF), int32_t((w1 >> 8) & 0xFF), int32_t(w1 & 0xFF)}; break;
    case 0xF9: blend_colour = {int32_t(w1 >> 24), int32_t((w1 >> 16) & 0xFF), int32_t((w1 >> 8) & 0xFF), int32_t(w1 & 0xFF)}; break;
    case 0xFA:
        primitive = {int32_t(w1 >> 24), int32_t((w1 >> 16) & 0xFF), int32_t((w1 >> 8) & 0xFF), int32_t(w1 & 0xFF)};
        prim_lod_fraction = w0 & 0xFF;
        break;
    case 0xFB: environment = {int32_t(w1 >> 24), int32_t((w1 >> 16) & 0xFF), int32_t((w1 >> 8) & 0xFF), int32_t(w1 & 0xFF)}; break;
    case 0xFC: combine_w0 = w0 & 0xFFFFFF, combine_w1 = w1; break;
    case 0xFD:
        texture_image.address = resolve(w1), texture_image.format = (w0 >> 21) & 7, texture_image.size = (w0 >> 19) & 3;
        // The command holds the width less one, so 319 means 320 pixels; the colour image below
        // follows the same rule.
        texture_image.width = (w0 & 0xFFF) + 1;
        break;
    case 0xFE: depth_image = resolve(w1); break;
    case 0xFF:
        colour_image = resolve(w1), colour_image_format = (w0 >> 21) & 7, colour_image_size = (w0 >> 19) & 3;
        colour_image_width = (w0 & 0xFFF) + 1;
        if (colour_image_size < 2) problem("colour image of pixel size " + std::to_string(colour_image_size));
        break;
    case 0xEA:
    case 0xEB:
    case 0xEC: break; // key and conversion: used only by modes the checks report
    default: problem("RDP command " + hex(opcode) + " at " + hex(address)); break;
    }
}

} // namespace detail
} // namespace brelk::pictures
