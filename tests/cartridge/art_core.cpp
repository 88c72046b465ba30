// The shared art of a match: packed textures and their patterns, meshes and their display lists,
// fixed blocks of names, sprite tables and the league's team names read back from the image.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "cartridge/match_art.hpp"
#include "mode_screens/services.hpp"

namespace brelk::cartridge::art {

namespace {

// The high byte goes first whatever the host's byte order, so 0x1234 is appended as 0x12, 0x34.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Rounds to the nearest step, halves away from zero. The product has to fit 16 signed bits: at
// scale 64 a position must stay within about 512 units of the origin, at scale 32 a texture
// coordinate within about 1024 texels.
int16_t fixed(float value, float scale) { return static_cast<int16_t>(std::lround(value * scale)); }
// The clamp comes before the scaling, so a normal slightly longer than 1 gives 127 or -127 instead
// of wrapping to the opposite sign.
int8_t normal_byte(float value) { return static_cast<int8_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 127.0f)); }

// The commands of the microcode family used here.
constexpr uint32_t g_vtx = 0x04000000, g_tri1 = 0xBF000000, g_enddl = 0xB8000000, g_texture = 0xBB000000;
constexpr uint32_t g_cleargeometrymode = 0xB6000000, g_setgeometrymode = 0xB7000000, g_setothermode_h_tlut = 0xBA000E02;
constexpr uint32_t cull_front = 0x00001000, cull_back = 0x00002000, cull_both = 0x00003000, tlut_rgba16 = 0x00008000;
// The load command holds the count less one in four bits just below its command byte, so 16 is the
// most it can express; 17 would carry into the command byte and make it a different command.
constexpr uint32_t vertex_buffer = 16;

// The block load of a texture, as the game's own material load writes it.
void texture_load(std::vector<uint32_t>& dl, const MeshTexture& t) {
    // Appends the commands that bring one texture, and its palette if it has one, into texture
    // memory and describe the tile to draw from. It throws before appending anything, so a refused
    // texture leaves the list as it was.
    const uint32_t w = t.width, h = t.height;
    uint32_t a, b, count, words, limit, render, line;
    if (t.format == ImageFormat::Indexed8 && t.texel_size == 1) {
        a = 0xFD500000, b = 0xF5500000, count = (w * h + 1) >> 1, words = w >> 3, limit = 8, render = 0xF5480000,
        line = (w + 7) >> 3;
    } else if (t.format == ImageFormat::Indexed8) {
        a = 0xFD500000, b = 0xF5500000, count = (w * h + 3) >> 2, words = w >> 4, limit = 16, render = 0xF5400000,
        line = ((w >> 1) + 7) >> 3;
    } else {
        a = 0xFD100000, b = 0xF5100000, count = w * h, words = w >> 2, limit = 4, render = 0xF5100000, line = (2 * w + 7) >> 3;
    }
    // The limit is the number of texels in one 64-bit word. A narrower row would leave words at 0,
    // and the division for dxt below needs at least 1.
    if (w < limit || words == 0) throw CartridgeError("a mesh texture " + std::to_string(w) + " texels wide is too narrow to load");
    // One block load fills texture memory with at most 2048 units; a texture beyond that would
    // show the rows it loaded again in place of the rest.
    if (count > 0x800) throw CartridgeError("a mesh texture of " + std::to_string(w) + " x " + std::to_string(h) + " texels is more than texture memory holds");
    // The step per 64-bit word, 2048 divided by the words in a row and rounded up, so that the
    // counter reaches a whole line by the end of each row. A 16-bit texture 32 texels wide has 8
    // words a row and a step of 256.
    const uint32_t dxt = (0x7FF + words) / words;
    // The palette mode is written for both kinds of texture, so a direct-colour one is not looked
    // up in a palette because of a mode left on earlier.
    dl.insert(dl.end(), {g_setothermode_h_tlut, t.format == ImageFormat::Indexed8 ? tlut_rgba16 : 0u});
    dl.insert(dl.end(), {a, t.address, b, 0x07000000, 0xE6000000, 0});
    // The block's end is the index of its last unit, hence count - 1: 256 units are loaded with an
    // end of 255.
    dl.insert(dl.end(), {0xF3000000, 0x07000000 | ((std::min(count - 1, 0x7FFu) & 0xFFF) << 12) | (dxt & 0xFFF)});
    dl.insert(dl.end(), {0xE7000000, 0, render | ((line & 0x1FF) << 9), 0});
    // The tile's far corner is its last texel in quarter texels. For 32 x 16 that is 31 and 15,
    // stored as 124 and 60; the shift by 14 is the times four together with the field's place at
    // bit 12.
    dl.insert(dl.end(), {0xF2000000, (((w - 1) & 0x3FF) << 14) | ((4 * h - 4) & 0xFFC)});
    // A palette address of 0 stands for no palette.
    if (t.palette != 0) {
        // The palette goes into texture memory at 0x100 plus its first index, so colour n of the
        // whole index range sits at 0x100 + n and texels can use their indices unchanged.
        dl.insert(dl.end(), {0xFD100000, t.palette, 0xE8000000, 0, 0xF5000100u | t.palette_first, 0x07000000, 0xE6000000, 0});
        // The load takes the number of colours less one: indices 16 to 31 give 15.
        dl.insert(dl.end(), {0xF0000000, 0x07000000 | ((uint32_t(t.palette_last - t.palette_first) & 0x3FF) << 14), 0xE7000000, 0});
    }
}

// The index is not range checked here, unlike the at() calls elsewhere, so the caller must make
// sure that at + 3 lies inside the vector.
uint32_t read_be32(const std::vector<uint8_t>& b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The game's stream format, decoded (the builder's encoder references only bytes it wrote).
std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& rom, uint32_t offset) {
    // Copies are read from a ring of the last 4096 bytes written, not from the output. It starts
    // as zeros and is written from position 1, and an encoder has to count positions the same way.
    // The at() calls throw if the stream runs past the end of the image.
    std::vector<uint8_t> out, ring(4096, 0);
    uint32_t w = 1, at = offset, flags = 0, bits = 0;
    for (;;) {
        // One flag byte serves eight items, lowest bit first; a set bit means a literal byte, a
        // clear one a two-byte copy.
        if (bits == 0) {
            flags = rom.at(at++);
            bits = 8;
        }
        const bool literal = flags & 1;
        flags >>= 1;
        --bits;
        const uint8_t b = rom.at(at++);
        if (literal) {
            out.push_back(b);
            ring[w] = b;
            w = (w + 1) & 0xFFF;
            continue;
        }
        const uint8_t b2 = rom.at(at++);
        // The first byte's high half gives bits 8 to 11 of the ring position and its low half the
        // length less two. The bytes 0x12, 0x34 copy 4 bytes from position 0x134.
        uint32_t p = ((uint32_t{b} & 0xF0) << 4) | b2;
        const uint32_t length = (b & 0x0F);
        // Two zero bytes end the stream, so a two-byte copy from ring position 0 cannot be
        // expressed.
        if (p == 0 && length == 0) return out;
        for (uint32_t i = 0; i < length + 2; ++i) {
            // Each byte goes back into the ring before the next is read, so a copy may overlap its
            // own output: starting one position behind w it repeats the last byte for its whole
            // length.
            const uint8_t c = ring[p];
            out.push_back(c);
            ring[w] = c;
            w = (w + 1) & 0xFFF;
            p = (p + 1) & 0xFFF;
        }
    }
}

} // namespace

// The higher half of a byte holds the earlier texel. Texels are counted through the whole image
// without padding the rows, so with an odd width a row can start in the middle of a byte: in an
// image 3 wide, the first texel of row 1 is number 3, the low half of byte 1.
std::vector<uint8_t> pack_ci4(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& index) {
    // The size is rounded up for an odd number of texels, and the zeros matter because each half
    // byte is merged in with an or.
    std::vector<uint8_t> out((width * height + 1) / 2, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t i = y * width + x;
            // Only the low four bits of the index are kept, so 16 comes out as 0 and does not
            // spill into the neighbouring texel.
            const uint8_t v = index(x, y) & 0xF;
            out[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? v << 4 : v);
        }
    }
    return out;
}

std::vector<uint8_t> pack_ci8(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& index) {
    std::vector<uint8_t> out(width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) out[y * width + x] = index(x, y);
    }
    return out;
}

std::vector<uint8_t> pack_rgba16(uint32_t width, uint32_t height, const std::function<uint16_t(uint32_t, uint32_t)>& colour) {
    std::vector<uint8_t> out;
    out.reserve(2 * width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) put16(out, colour(x, y));
    }
    return out;
}

std::vector<uint8_t> halfwords(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) put16(out, v);
    return out;
}

namespace {

// The value of a pattern at a texel, as a fraction of the way along a ramp of `shades`.
float pattern_value(uint32_t width, uint32_t height, const Pattern& p, uint32_t x, uint32_t y, uint32_t shades) {
    // Quadrants count 0 top left, 1 top right, 2 bottom left, 3 bottom right. With an odd size the
    // middle row or column belongs to the top or left half: of 5 columns, 0 to 2 are left and 3
    // and 4 right.
    const uint32_t q = (y * 2 >= height ? 2 : 0) + (x * 2 >= width ? 1 : 0);
    float v = p.quadrant[q];
    // A negative checker turns the board off, and the test comes first so that cell is used as a
    // divisor only when the board is on. Cells whose row and column numbers add up to an odd
    // number take the checker value; the others keep their quadrant's.
    if (p.checker >= 0 && ((x / p.cell + y / p.cell) & 1) != 0) v = static_cast<float>(p.checker);
    // Runs from -0.5 in the top row to 0.5 in the bottom one; an image of one row gets 0 instead
    // of a division by zero.
    const float down = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) - 0.5f : 0.0f;
    // With a shade of 0.5 and 8 shades the top row is moved by -2 and the bottom row by +2.
    v += p.shade * down * static_cast<float>(shades);
    // The result is a shade number, not yet rounded, from 0 to shades - 1, so a strong gradient
    // flattens at the ends of the ramp instead of running into other palette entries.
    return std::clamp(v, 0.0f, static_cast<float>(shades - 1));
}

} // namespace

std::function<uint8_t(uint32_t, uint32_t)> pattern_indices(uint32_t width, uint32_t height, const Pattern& p, uint8_t first,
                                                           uint8_t shades) {
    // The pattern is captured by value, so the function can outlive the arguments it was made
    // from. With first 16 and 8 shades it yields indices 16 to 23.
    return [=](uint32_t x, uint32_t y) {
        return static_cast<uint8_t>(first + static_cast<uint8_t>(std::lround(pattern_value(width, height, p, x, y, shades))));
    };
}

std::function<uint16_t(uint32_t, uint32_t)> pattern_colours(uint32_t width, uint32_t height, const Pattern& p,
                                                            const std::vector<uint16_t>& colours) {
    // Holds its own copy of the colours. The number of colours serves as the number of shades, so
    // the list needs at least one entry.
    return [=](uint32_t x, uint32_t y) {
        const uint32_t n = static_cast<uint32_t>(colours.size());
        return colours[std::min<uint32_t>(n - 1, static_cast<uint32_t>(std::lround(pattern_value(width, height, p, x, y, n))))];
    };
}

// Writes the 16-byte vertex that Mesh::add_to counts on when it turns byte offsets into vertex
// numbers. Position x and normal x are both negated, which mirrors the mesh and keeps its lighting
// matched to it: x = 1.5 is stored as -96.
void put_vertex(std::vector<uint8_t>& out, const Vertex& v) {
    put16(out, static_cast<uint16_t>(fixed(-v.x, 64.0f)));
    put16(out, static_cast<uint16_t>(fixed(v.y, 64.0f)));
    put16(out, static_cast<uint16_t>(fixed(v.z, 64.0f)));
    put16(out, 0);
    put16(out, static_cast<uint16_t>(fixed(v.s, 32.0f)));
    put16(out, static_cast<uint16_t>(fixed(v.t, 32.0f)));
    out.push_back(static_cast<uint8_t>(normal_byte(-v.nx)));
    out.push_back(static_cast<uint8_t>(normal_byte(v.ny)));
    out.push_back(static_cast<uint8_t>(normal_byte(v.nz)));
    out.push_back(0xFF);
}

// Equal vertices are not merged, so every corner added gets a new index. Indices have 16 bits, and
// add_to refuses a mesh that has outgrown them before it uses any.
uint16_t Mesh::add(const Vertex& v) {
    vertices_.push_back(v);
    return static_cast<uint16_t>(vertices_.size() - 1);
}

void Mesh::triangle(const Vertex& a, const Vertex& b, const Vertex& c) { triangles_.push_back({add(a), add(b), add(c)}); }

// The corners go round the outline in order and the split runs from a to c. The two triangles
// share four vertices, so a full vertex buffer holds four quads.
void Mesh::quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
    const uint16_t i = add(a), j = add(b), k = add(c), l = add(d);
    triangles_.push_back({i, j, k});
    triangles_.push_back({i, k, l});
}

// Each face has four corners of its own, as the neighbouring faces need other normals and texture
// coordinates at the same points: 24 vertices in all. Each coordinate of lo must be below that of
// hi, or faces turn inwards.
void Mesh::box(std::array<float, 3> lo, std::array<float, 3> hi, float s0, float t0, float s1, float t1) {
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    auto v = [](float x, float y, float z, float s, float t, float nx, float ny, float nz) { return Vertex{x, y, z, s, t, nx, ny, nz}; };
    // Front (+z), back (-z), left (+x), right (-x), top, bottom; each seen from outside going round.
    quad(v(x1, y1, z1, s0, t0, 0, 0, 1), v(x0, y1, z1, s1, t0, 0, 0, 1), v(x0, y0, z1, s1, t1, 0, 0, 1), v(x1, y0, z1, s0, t1, 0, 0, 1));
    quad(v(x0, y1, z0, s0, t0, 0, 0, -1), v(x1, y1, z0, s1, t0, 0, 0, -1), v(x1, y0, z0, s1, t1, 0, 0, -1), v(x0, y0, z0, s0, t1, 0, 0, -1));
    quad(v(x1, y1, z0, s0, t0, 1, 0, 0), v(x1, y1, z1, s1, t0, 1, 0, 0), v(x1, y0, z1, s1, t1, 1, 0, 0), v(x1, y0, z0, s0, t1, 1, 0, 0));
    quad(v(x0, y1, z1, s0, t0, -1, 0, 0), v(x0, y1, z0, s1, t0, -1, 0, 0), v(x0, y0, z0, s1, t1, -1, 0, 0), v(x0, y0, z1, s0, t1, -1, 0, 0));
    quad(v(x0, y1, z0, s0, t0, 0, 1, 0), v(x0, y1, z1, s1, t0, 0, 1, 0), v(x1, y1, z1, s1, t1, 0, 1, 0), v(x1, y1, z0, s0, t1, 0, 1, 0));
    quad(v(x1, y0, z0, s0, t0, 0, -1, 0), v(x1, y0, z1, s1, t0, 0, -1, 0), v(x0, y0, z1, s1, t1, 0, -1, 0), v(x0, y0, z0, s0, t1, 0, -1, 0));
}

// The corners go round so that the face looks up, like its normal, when x0 < x1 and z0 < z1.
// Swapping only one pair turns the face down while the normal still points up.
void Mesh::floor(float x0, float z0, float x1, float z1, float y, float s0, float t0, float s1, float t1) {
    quad({x0, y, z0, s0, t0, 0, 1, 0}, {x0, y, z1, s0, t1, 0, 1, 0}, {x1, y, z1, s1, t1, 0, 1, 0}, {x1, y, z0, s1, t0, 0, 1, 0});
}

void Mesh::wall(float x0, float z0, float x1, float z1, float y0, float y1, float s0, float t0, float s1, float t1) {
    // The normal points to the left of the way from the first end to the second.
    const float dx = x1 - x0, dz = z1 - z0, length = std::hypot(dx, dz);
    // A wall from (0, 0) to (2, 0) gets the normal (0, 0, 1), the side its corners also face;
    // swapping the ends turns both. A wall of no length gets a zero normal instead of a division
    // by zero.
    const float nx = length > 0 ? -dz / length : 0.0f, nz = length > 0 ? dx / length : 0.0f;
    quad({x0, y1, z0, s0, t0, nx, 0, nz}, {x0, y0, z0, s0, t1, nx, 0, nz}, {x1, y0, z1, s1, t1, nx, 0, nz}, {x1, y1, z1, s1, t0, nx, 0, nz});
}

// Sorts the triangles into batches, stores the vertices of all batches as one blob, then writes a
// display list that loads each batch and draws it. The result is what add_words gives for that
// list. A mesh without triangles still yields a list, with only the state commands and the end.
uint32_t Mesh::add_to(AssetBuilder& asset, const MeshTexture* texture) const {
    if (vertices_.size() > 0xFFFF) throw CartridgeError("a mesh of " + std::to_string(vertices_.size()) + " vertices");
    // Batches of whole triangles whose vertices fit the vertex buffer, each with its own copy of
    // the vertices it uses, renumbered from 0.
    struct Batch {
        std::vector<uint16_t> vertices;
        std::vector<std::array<uint8_t, 3>> triangles;
    };
    std::vector<Batch> batches(1);
    for (const auto& tri : triangles_) {
        Batch* b = &batches.back();
        // A set, so that a triangle using one vertex twice counts it once.
        std::set<uint16_t> needed(tri.begin(), tri.end());
        uint32_t fresh = 0;
        for (uint16_t v : needed) fresh += std::find(b->vertices.begin(), b->vertices.end(), v) == b->vertices.end() ? 1 : 0;
        // Only the last batch is tried, which keeps the triangles in the order they were added.
        // With 15 vertices in it and 2 new ones needed, the triangle opens a new batch and brings
        // all its vertices along.
        if (b->vertices.size() + fresh > vertex_buffer) {
            batches.emplace_back();
            // Growing the list can move the batches, so the pointer has to be taken again.
            b = &batches.back();
        }
        std::array<uint8_t, 3> local{};
        for (int k = 0; k < 3; ++k) {
            auto found = std::find(b->vertices.begin(), b->vertices.end(), tri[k]);
            if (found == b->vertices.end()) {
                b->vertices.push_back(tri[k]);
                // The push can move the storage, which makes the old iterator unusable, so it is
                // set anew from the end.
                found = b->vertices.end() - 1;
            }
            local[k] = static_cast<uint8_t>(found - b->vertices.begin());
        }
        b->triangles.push_back(local);
    }
    std::vector<uint8_t> data;
    std::vector<uint32_t> firsts;
    for (const Batch& b : batches) {
        // The number of the batch's first vertex within the shared blob, at 16 bytes a vertex.
        firsts.push_back(static_cast<uint32_t>(data.size() / 16));
        for (uint16_t i : b.vertices) put_vertex(data, vertices_[i]);
    }
    const uint32_t vertices_at = data.empty() ? 0 : asset.add_blob(data, 8);
    std::vector<uint32_t> dl;
    // Both branches clear culling that an earlier list may have left on: a one-sided mesh drops
    // only its back faces, any other is drawn from both sides.
    if (one_sided_) {
        dl.insert(dl.end(), {g_cleargeometrymode, cull_front, g_setgeometrymode, cull_back});
    } else {
        dl.insert(dl.end(), {g_cleargeometrymode, cull_both});
    }
    dl.insert(dl.end(), {g_texture | 1u, 0xFFFFFFFF});
    // Texturing is switched on above in either case. Without a texture no load is written, and the
    // mesh is drawn with the texture state it finds.
    if (texture != nullptr) texture_load(dl, *texture);
    for (std::size_t n = 0; n < batches.size(); ++n) {
        const Batch& b = batches[n];
        if (b.vertices.empty()) continue;
        const uint32_t count = static_cast<uint32_t>(b.vertices.size());
        // The bits for the first buffer slot stay 0, matching batch indices that start at 0. A
        // batch of 5 vertices starting at vertex 16 gives 0x04400050 and an address 256 bytes into
        // the blob.
        dl.insert(dl.end(), {g_vtx | ((count - 1) << 20) | (16 * count), vertices_at + 16 * firsts[n]});
        // The mirrored x turns every triangle round: a, c, b keeps them going round as authored.
        for (const auto& t : b.triangles) dl.insert(dl.end(), {g_tri1, uint32_t(t[0] * 10) << 16 | uint32_t(t[2] * 10) << 8 | uint32_t(t[1] * 10)});
    }
    // Palette lookup is switched off again, so that what is drawn after this list does not inherit
    // it.
    if (texture != nullptr && texture->format == ImageFormat::Indexed8) dl.insert(dl.end(), {g_setothermode_h_tlut, 0u});
    dl.insert(dl.end(), {g_enddl, 0});
    return asset.add_words(dl);
}

// The nodes of each scene in their array, each linked to its first child and next sibling.
std::vector<uint8_t> scene_directory(const std::vector<Scene>& scenes) {
    // A sorted copy, so the directory's order depends on the names and not on the order of the
    // caller's list.
    std::vector<Scene> sorted = scenes;
    std::sort(sorted.begin(), sorted.end(), [](const Scene& a, const Scene& b) { return a.name < b.name; });
    // The count and all the 20-byte entries, an offset and a 16-byte name each, are reserved
    // first. The size of out is then the offset of the next scene's nodes: with two scenes the
    // first starts at 44, and if it has 3 nodes of 100 bytes the second starts at 344.
    std::vector<uint8_t> out(4 + 20 * sorted.size(), 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, static_cast<uint32_t>(sorted.size()));
    for (std::size_t s = 0; s < sorted.size(); ++s) {
        // At most 15 characters leave at least one zero byte in the 16-byte field, which ends the
        // name.
        if (sorted[s].name.size() > 15) throw CartridgeError("scene name \"" + sorted[s].name + "\" is longer than 15");
        const std::size_t entry = 4 + 20 * s;
        put32(entry, static_cast<uint32_t>(out.size()));
        std::copy(sorted[s].name.begin(), sorted[s].name.end(), out.begin() + static_cast<std::ptrdiff_t>(entry + 4));
        // The nodes in depth-first order, each linked to its first child and next sibling.
        std::vector<std::vector<uint8_t>> nodes;
        std::function<int16_t(const SceneNode&)> add = [&](const SceneNode& n) -> int16_t {
            const int16_t index = static_cast<int16_t>(nodes.size());
            // The slot is taken before the children are added, which puts a parent ahead of them.
            // The node is built in a separate buffer because the recursion can move the contents
            // of nodes.
            nodes.emplace_back(100, 0);
            std::vector<uint8_t> bytes(100, 0);
            auto p32 = [&](std::size_t at, uint32_t v) {
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
            };
            auto p16 = [&](std::size_t at, int16_t v) {
                bytes[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8), bytes[at + 1] = static_cast<uint8_t>(v);
            };
            if (n.name.size() > 15) throw CartridgeError("scene node name \"" + n.name + "\" is longer than 15");
            std::copy(n.name.begin(), n.name.end(), bytes.begin());
            for (int i = 0; i < 9; ++i) p32(0x10 + 4 * i, std::bit_cast<uint32_t>(n.orientation[i]));
            for (int i = 0; i < 3; ++i) p32(0x34 + 4 * i, std::bit_cast<uint32_t>(n.position[i]));
            p32(0x40, n.flags);
            // Both links start at -1 for none: next sibling at 0x44, first child at 0x46.
            p16(0x44, -1);
            p16(0x46, -1);
            p16(0x48, n.kind);
            p16(0x4A, n.user);
            int16_t previous = -1;
            // For a root with children A and C, where A has a child B, the indices are root 0, A
            // 1, B 2, C 3. The root's first child becomes 1, A's first child 2 and A's sibling 3.
            for (const SceneNode& c : n.children) {
                const int16_t child = add(c);
                if (previous < 0) {
                    p16(0x46, child);
                } else {
                    // The earlier sibling has already been stored by its own call, so its link is
                    // patched in the array and not in a local buffer.
                    std::vector<uint8_t>& before = nodes[static_cast<std::size_t>(previous)];
                    before[0x44] = static_cast<uint8_t>(static_cast<uint16_t>(child) >> 8);
                    before[0x45] = static_cast<uint8_t>(child);
                }
                previous = child;
            }
            // The parent links this node to its next sibling once it is added.
            nodes[static_cast<std::size_t>(index)] = bytes;
            return index;
        };
        add(sorted[s].root);
        for (const auto& n : nodes) out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

void AssetPlan::image(const std::string& name, uint16_t width, uint16_t height, ImageFormat format, uint16_t texel_size,
                      std::vector<uint8_t> texels, const std::string& palette) {
    // The texel address stays 0 here; build fills it in once the texels have a place in the asset.
    images_.push_back({ImageRecord{name, width, height, texel_size, format, 0, palette}, std::move(texels)});
}

void AssetPlan::palette(const std::string& name, std::vector<uint16_t> colours, uint8_t first) {
    // Sixteen colours from index 16 end at 31. The list must not be empty and must not run past
    // index 255, since last is a single byte.
    const uint8_t last = static_cast<uint8_t>(first + colours.size() - 1);
    data_.push_back({name, halfwords(colours), first, last});
}

// Shares its list with the palettes, so build registers plain data the same way, under an index
// range of 0 to 0.
void AssetPlan::data(const std::string& name, std::vector<uint8_t> bytes) { data_.push_back({name, std::move(bytes), 0, 0}); }

void AssetPlan::empty_object(const std::string& name, float value) {
    PlannedObject o;
    o.name = name;
    o.value = value;
    // One default level, with neither mesh nor image, so build gives the object a level that has
    // no display list made for it.
    o.levels.emplace_back();
    objects_.push_back(std::move(o));
}

bool AssetPlan::has_image(const std::string& name) const {
    return std::any_of(images_.begin(), images_.end(), [&](const Image& i) { return i.record.name == name; });
}

// Works in the order of what depends on what: texels and data are stored first, as the image
// records, palettes and display lists need their addresses, and the objects come last. The plan
// itself is left unchanged, so the pointers into images_ stay valid throughout.
std::vector<uint8_t> AssetPlan::build(std::map<std::string, uint32_t>* texels_out) const {
    AssetBuilder asset(name_, segment_, static_cast<uint32_t>(objects_.size()));
    std::vector<std::string> names;
    std::map<std::string, const Image*> by_name;
    std::map<std::string, uint32_t> texels;
    for (const Image& i : images_) {
        names.push_back(i.record.name);
        by_name[i.record.name] = &i;
        texels[i.record.name] = asset.add_blob(i.texels, 8);
    }
    std::map<std::string, uint32_t> colours;
    for (const Data& d : data_) {
        colours[d.name] = asset.add_blob(d.bytes, 8);
        asset.add_palette({d.name, d.first, d.last, colours[d.name]});
    }
    for (const Image& i : images_) {
        ImageRecord r = i.record;
        r.texels = texels[r.name];
        asset.add_image(r);
    }
    auto find = [&](const std::string& image, const std::string& object) -> const Image& {
        auto found = by_name.find(image);
        if (found == by_name.end()) throw CartridgeError("object \"" + object + "\" of asset '" + name_ + "' names no image \"" + image + "\"");
        return *found->second;
    };
    for (const PlannedObject& o : objects_) {
        ObjectRecord record{o.name, o.value, {}, {}};
        for (const PlannedLevel& l : o.levels) {
            MeshLevel level;
            level.switch_distance = l.distance;
            level.flags = l.flags;
            if (!l.image.empty()) {
                // Called only for its check, so that an unknown image is reported together with
                // the object's name.
                find(l.image, o.name);
                level.flags |= 0x1;
                // The handle rests on the image's place among all the names of the plan, which is
                // why names was filled completely before any object is built.
                level.image_handle = image_handle(directory_, image_index(names, l.image));
            }
            if (!l.mesh.empty()) {
                // A foreign texture, one that comes with its own address, takes precedence over a
                // named texture of this plan. With neither, the list loads no texture.
                if (l.foreign.address != 0) {
                    level.display_list = l.mesh.add_to(asset, &l.foreign);
                } else if (l.texture.empty()) {
                    level.display_list = l.mesh.add_to(asset);
                } else {
                    const Image& i = find(l.texture, o.name);
                    MeshTexture t{texels[i.record.name], i.record.width, i.record.height, i.record.format, i.record.texel_size};
                    if (!i.record.palette.empty()) {
                        // An unknown palette name throws here, so the search that follows does
                        // find its entry.
                        t.palette = colours.at(i.record.palette);
                        auto d = std::find_if(data_.begin(), data_.end(), [&](const Data& x) { return x.name == i.record.palette; });
                        t.palette_first = d->first;
                        t.palette_last = d->last;
                    }
                    level.display_list = l.mesh.add_to(asset, &t);
                }
            }
            record.levels.push_back(level);
        }
        asset.add_object(record);
    }
    if (texels_out != nullptr) *texels_out = texels;
    return asset.build();
}

PlannedLevel level(Mesh mesh, const std::string& texture, float distance) {
    PlannedLevel l;
    l.mesh = std::move(mesh);
    l.texture = texture;
    l.distance = distance;
    return l;
}

// The texture name stays empty, so the display list contains no load and the level carries an
// image handle instead. The image can then change without the list being rewritten.
PlannedLevel replaceable(Mesh mesh, const std::string& image, float distance) {
    PlannedLevel l;
    l.mesh = std::move(mesh);
    l.image = image;
    l.distance = distance;
    return l;
}

// Texel size 0 under the Indexed8 format is how texture_load recognises 4-bit texels.
void ci4(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
         const std::function<uint8_t(uint32_t, uint32_t)>& index) {
    plan.image(name, static_cast<uint16_t>(width), static_cast<uint16_t>(height), ImageFormat::Indexed8, 0, pack_ci4(width, height, index));
}

void rgba16(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
            const std::function<uint16_t(uint32_t, uint32_t)>& colour) {
    plan.image(name, static_cast<uint16_t>(width), static_cast<uint16_t>(height), ImageFormat::Rgba5551, 2,
               pack_rgba16(width, height, colour));
}

void screen_rgba16(AssetPlan& plan, const std::string& name, uint32_t width, uint32_t height,
                   const std::function<uint16_t(uint32_t, uint32_t)>& colour) {
    rgba16(plan, name, width, height, bottom_row_first(height, colour));
}

Mesh cylinder(float radius, float y0, float y1, uint32_t sides, float w, float h) {
    Mesh m;
    constexpr float turn = 6.2831853f;
    for (uint32_t k = 0; k < sides; ++k) {
        const float a0 = turn * static_cast<float>(k) / static_cast<float>(sides);
        const float a1 = turn * static_cast<float>(k + 1) / static_cast<float>(sides);
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        // The texture goes round once, from texel 0 to w - 1, without repeating: with w = 33 and 8
        // sides each side covers 4 texels.
        const float u0 = (w - 1.0f) * static_cast<float>(k) / static_cast<float>(sides);
        const float u1 = (w - 1.0f) * static_cast<float>(k + 1) / static_cast<float>(sides);
        m.quad({radius * c0, y1, radius * s0, u0, 0, c0, 0, s0}, {radius * c0, y0, radius * s0, u0, h - 1, c0, 0, s0},
               {radius * c1, y0, radius * s1, u1, h - 1, c1, 0, s1}, {radius * c1, y1, radius * s1, u1, 0, c1, 0, s1});
        // The caps, each a fan from the centre.
        auto cap = [&](float c, float s) { return std::array<float, 2>{(c + 1.0f) * 0.5f * (w - 1.0f), (s + 1.0f) * 0.5f * (h - 1.0f)}; };
        // The cap takes the circle inscribed in the texture: -1 maps to texel 0, 1 to the last
        // one, and the centre to the middle.
        const auto p0 = cap(c0, s0), p1 = cap(c1, s1), centre = cap(0, 0);
        m.triangle({0, y1, 0, centre[0], centre[1], 0, 1, 0}, {radius * c1, y1, radius * s1, p1[0], p1[1], 0, 1, 0},
                   {radius * c0, y1, radius * s0, p0[0], p0[1], 0, 1, 0});
        // The rim points come in the opposite order to the top cap, so this one faces down.
        m.triangle({0, y0, 0, centre[0], centre[1], 0, -1, 0}, {radius * c0, y0, radius * s0, p0[0], p0[1], 0, -1, 0},
                   {radius * c1, y0, radius * s1, p1[0], p1[1], 0, -1, 0});
    }
    return m;
}

namespace {

// The first font's record as the image holds it: glyph table, 4-bit texture and its width, and
// the spacing between glyphs.
struct Font {
    // Only a pointer is kept, so the cartridge must outlive the font.
    const Cartridge* cartridge;
    uint32_t glyphs, texture, width, spacing;
    uint32_t u32(uint32_t guest) const { return read_be32(cartridge->bytes(), rom_offset_of(guest)); }
    int32_t s16(uint32_t guest) const {
        const auto& b = cartridge->bytes();
        const uint32_t at = rom_offset_of(guest);
        return static_cast<int16_t>((b.at(at) << 8) | b.at(at + 1));
    }
    explicit Font(const Cartridge& c) : cartridge(&c) {
        constexpr uint32_t font_table = 0x800A3258;
        glyphs = u32(font_table), texture = u32(font_table + 4);
        width = static_cast<uint32_t>(s16(font_table + 8)), spacing = static_cast<uint32_t>(s16(font_table + 14));
        // A zero glyph table, texture or width means the record has not been placed. Stopping here
        // keeps the later lookups from working with a zero address.
        if (glyphs == 0 || texture == 0 || width == 0) throw CartridgeError("the game's first font is not in the image yet");
    }
    struct Glyph {
        int32_t s0, t0, s1, t1;
    };
    Glyph glyph(char ch) const {
        // The table starts at the space, character 32, with four halfwords a glyph: 'A', 65, is at
        // 33 * 8 = 264. A character below 32 would give an index far outside it.
        const uint32_t at = glyphs + 8 * static_cast<uint32_t>(static_cast<uint8_t>(ch) - 32);
        return {s16(at), s16(at + 2), s16(at + 4), s16(at + 6)};
    }
    // The range is tested before the glyph is read, so characters outside the table are not looked
    // up. The space is not drawn either.
    bool drawn(char ch) const { return ch >= 33 && ch <= 126 && glyph(ch).t1 != 0; }
    uint8_t texel(int32_t s, int32_t t) const {
        const uint32_t i = static_cast<uint32_t>(t) * width + static_cast<uint32_t>(s);
        const uint8_t b = cartridge->bytes().at(rom_offset_of(texture + i / 2));
        // The same order as pack_ci4 writes: an even texel in the high half.
        return i % 2 == 0 ? b >> 4 : b & 0xF;
    }
    // The pen's advance after a character, as the game's width routine counts it.
    uint32_t advance(char ch) const {
        // A character that cannot be drawn moves the pen by the width of a space and adds no
        // spacing. A glyph 5 texels wide with a spacing of 1 advances 5 + 1 + 1 = 7.
        const Glyph g = drawn(ch) ? glyph(ch) : glyph(' ');
        return static_cast<uint32_t>(g.s1 - g.s0) + 1 + (drawn(ch) ? spacing : 0);
    }
};

} // namespace

uint32_t text_width(const Cartridge& cartridge, const std::string& text, uint32_t scale) {
    const Font font(cartridge);
    uint32_t w = 0;
    for (char ch : text) w += font.advance(ch);
    // The spacing after the last glyph is not part of the width. Two glyphs that advance 7 each,
    // with a spacing of 1, at scale 2 measure (14 - 1) * 2 = 26.
    return text.empty() ? 0 : (w - font.spacing) * scale;
}

TextMask text_mask(const Cartridge& cartridge, const std::string& text, uint32_t width, uint32_t height, uint32_t scale) {
    const Font font(cartridge);
    TextMask mask{width, height, std::vector<uint8_t>(width * height, 0)};
    const uint32_t w = text_width(cartridge, text, scale);
    // The text is centred; one too wide starts at the left edge and is cut off at the right, since
    // the subtraction must not go below zero.
    uint32_t pen = w < width ? (width - w) / 2 : 0;
    const Font::Glyph space = font.glyph(' ');
    // The height of the space glyph stands for the line height, with 8 if that glyph has none.
    const uint32_t cell = static_cast<uint32_t>(space.t1 > space.t0 ? space.t1 - space.t0 : 8);
    const uint32_t top = cell * scale < height ? (height - cell * scale) / 2 : 0;
    for (char ch : text) {
        if (font.drawn(ch)) {
            const Font::Glyph g = font.glyph(ch);
            for (int32_t t = g.t0; t < g.t1; ++t) {
                for (int32_t s = g.s0; s < g.s1; ++s) {
                    const uint8_t v = font.texel(s, t);
                    for (uint32_t dy = 0; dy < scale; ++dy) {
                        for (uint32_t dx = 0; dx < scale; ++dx) {
                            const uint32_t x = pen + static_cast<uint32_t>(s - g.s0) * scale + dx;
                            const uint32_t y = top + static_cast<uint32_t>(t - g.t0) * scale + dy;
                            // Texels beyond the mask are dropped, and where glyphs overlap the
                            // stronger intensity, 0 to 15, stays.
                            if (x < width && y < height) mask.intensity[y * width + x] = std::max(mask.intensity[y * width + x], v);
                        }
                    }
                }
            }
        }
        pen += font.advance(ch) * scale;
    }
    return mask;
}

uint32_t image_index(const std::vector<std::string>& names, const std::string& name) {
    std::vector<std::string> sorted = names;
    // Bytes are compared as unsigned, so that characters above 127 come after the ASCII ones
    // whether or not char is signed. Capitals sort before small letters: of "b", "a" and "C", "b"
    // has index 2.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
    });
    const auto found = std::find(sorted.begin(), sorted.end(), name);
    if (found == sorted.end()) throw CartridgeError("no image \"" + name + "\" to take a handle of");
    return static_cast<uint32_t>(found - sorted.begin());
}

void place_texts(Cartridge& cartridge, const std::string& block, const std::vector<FixedText>& texts, uint32_t last_room) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each text may fill the gap up to the next one, so the list must be in ascending order of
        // address; otherwise the unsigned difference becomes huge. Texts at 0x100 and 0x10C leave
        // the first 12 bytes.
        const uint32_t room = i + 1 < texts.size() ? texts[i + 1].address - texts[i].address : last_room;
        cartridge.place_guest(texts[i].address, room, block + " \"" + texts[i].text + "\"").text(0, texts[i].text, room);
    }
}

void place_name_table(Cartridge& cartridge, uint32_t address, const std::vector<std::string>& names, const std::string& name) {
    Region table = cartridge.place_guest(address, 4 * static_cast<uint32_t>(names.size()), name);
    // The strings are stored apart from the table, which holds only the 32-bit values add_text
    // returns for them.
    for (std::size_t i = 0; i < names.size(); ++i) table.u32(4 * static_cast<uint32_t>(i), cartridge.add_text(names[i]));
}

void place_sprite_table(Cartridge& cartridge, uint32_t address, const std::vector<SpriteDef>& entries, const std::string& name) {
    // Each entry takes 32 bytes, and the offsets below fill it without gaps: the four clip
    // halfwords end at 0x14, where depth begins, and the argument at 0x1C takes the last four.
    Region table = cartridge.place_guest(address, 32 * static_cast<uint32_t>(entries.size()), name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SpriteDef& e = entries[i];
        const uint32_t at = 32 * static_cast<uint32_t>(i);
        table.u32(at, e.name).s16(at + 4, e.x).s16(at + 6, e.y).s16(at + 8, e.width).s16(at + 10, e.height);
        for (uint32_t k = 0; k < 4; ++k) table.s16(at + 12 + 2 * k, e.clip[k]);
        table.u16(at + 0x14, e.depth).u8(at + 0x16, e.alpha).u8(at + 0x17, e.coloured ? 1 : 0);
        table.u32(at + 0x18, e.callback).u32(at + 0x1C, e.argument);
    }
}

bool digit_lit(uint32_t digit, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stroke) {
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top
    // left), g (middle), as bits 0-6.
    static const uint8_t lit[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Only the last decimal digit counts, so 13 is drawn as 3. The entry for 1, 0x06, has just
    // bits 1 and 2 set, the two right segments.
    const uint8_t s = lit[digit % 10];
    const uint32_t mid = h / 2;
    // The far edges are tested with a sum because w - stroke would wrap below zero if the stroke
    // were wider than the digit.
    const bool left = x < stroke, right = x + stroke >= w, top = y < stroke, bottom = y + stroke >= h;
    // The band around the middle is as thick as the stroke: with h = 16 and a stroke of 3 it
    // covers rows 7 to 9.
    const bool middle = y + stroke / 2 >= mid && y < mid + (stroke + 1) / 2;
    // The middle row counts as both upper and lower, so the side segments meet there without a
    // gap.
    const bool upper = y <= mid, lower = y >= mid;
    return ((s & 0x01) && top) || ((s & 0x02) && right && upper) || ((s & 0x04) && right && lower) ||
           ((s & 0x08) && bottom) || ((s & 0x10) && left && lower) || ((s & 0x20) && left && upper) ||
           ((s & 0x40) && middle);
}

std::vector<std::string> league_short_names(const Cartridge& cartridge) {
    namespace league = game::mode_screens;
    // The block is decoded from the image itself, so the names are those the cartridge really
    // holds, in the block's own order.
    const std::vector<uint8_t> block = decode_stream(cartridge.bytes(), league::league_rom_offset);
    const uint32_t count = read_be32(block, 0);
    std::vector<std::string> names;
    for (uint32_t t = 0; t < count; ++t) {
        const std::size_t at = league::league_block_header::teams + league::league_team_size * t + league::league_team::short_name;
        // The at() call checks only where the name begins. The name is read up to its first zero
        // byte, so the block must hold one after it.
        names.emplace_back(reinterpret_cast<const char*>(&block.at(at)));
    }
    return names;
}

} // namespace brelk::cartridge::art
