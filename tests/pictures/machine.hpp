// The oracle's model of the console's RSP and RDP while it walks one display list. Members are
// grouped by the file that works on them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pictures/oracle.hpp"

namespace brelk::pictures::detail {

// 4x4 matrices of rows, applied to row vectors: p' = p x M.
using Matrix = std::array<float, 16>;
Matrix multiply(const Matrix& a, const Matrix& b); // a then b
Matrix identity();

// Colour channels 0..255; values of the combiner may leave that range before clamping.
struct Colour {
    int32_t r = 0, g = 0, b = 0, a = 0;
};

struct Tile {
    uint32_t format = 0, size = 0, line = 0, tmem = 0, palette = 0;
    uint32_t cmt = 0, maskt = 0, shiftt = 0, cms = 0, masks = 0, shifts = 0;
    uint32_t uls = 0, ult = 0, lrs = 0, lrt = 0; // 10.2
};

struct Vertex {
    float x = 0, y = 0, z = 0, w = 1; // clip space
    float r = 0, g = 0, b = 0, a = 0; // shade colour, 0..255
    float s = 0, t = 0;               // texel coordinates
};

// A vertex ready for the rasteriser: screen position, depth in 15-bit depth units, 1/w and the
// attributes.
struct ScreenVertex {
    float x, y, z, inverse_w;
    float r, g, b, a;
    float s, t;
};

// One pixel's inputs to the combiner besides the constant colours.
struct PixelInputs {
    Colour shade;
    float s = 0, t = 0; // texel coordinates of the pixel, tile space before shift
    bool textured = false;
};

struct Machine {
    Machine(const GuestView& memory, OracleFrame& frame, const OracleOptions& options);

    // display_list.cpp: the walk and the RSP.
    void run(uint32_t list);
    uint32_t resolve(uint32_t segmented) const;
    void load_matrix(uint32_t address, uint32_t parameters);
    void load_vertices(uint32_t address, uint32_t count, uint32_t first);
    void triangle(uint32_t command, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t flat);
    void texture_rectangle(uint32_t command, uint32_t w0, uint32_t w1, uint32_t st, uint32_t steps, bool flip);
    void rdp_command(uint32_t address, uint32_t w0, uint32_t w1);

    uint32_t segments[16] = {};
    std::vector<uint32_t> return_stack;
    std::vector<Matrix> modelview{identity()};
    Matrix projection = identity();
    float viewport_scale[3] = {160, 120, 511};
    float viewport_translate[3] = {160, 120, 511};
    struct Light {
        uint8_t r = 0, g = 0, b = 0;
        int8_t x = 0, y = 0, z = 0;
    } lights[8];
    uint32_t light_count = 1;
    uint32_t geometry_mode = 0;
    uint32_t texture_scale_s = 0, texture_scale_t = 0, texture_tile = 0, texture_levels = 0;
    bool texture_on = false;
    int16_t fog_multiplier = 256, fog_offset = 0;
    Vertex vertices[32];
    bool vertex_loaded[32] = {};

    // texture_memory.cpp: loads and texel fetches.
    void load_block(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt);
    void load_tile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
    void load_tlut(uint32_t tile, uint32_t uls, uint32_t lrs);
    void check_texture_source(uint32_t first, uint32_t bytes);
    // The texel of `tile` at texel coordinates (s, t) before the tile's shift, filtered by the
    // other-mode filter unless `point`.
    Colour sample(uint32_t tile, float s, float t, bool point);
    Colour fetch(const Tile& tile, int32_t s, int32_t t);
    int32_t wrap(int32_t coordinate, uint32_t clamp_mirror, uint32_t mask, int32_t low, int32_t high) const;
    uint8_t tmem[4096] = {};
    uint16_t tlut[256] = {};
    uint32_t tmem_source[512] = {}; // per 64-bit word: the texture image loaded there
    // Per texture image loaded: how far from its start the loads read, and its format and size.
    struct LoadedImage {
        uint32_t bytes = 0, format = 0, size = 0;
    };
    std::map<uint32_t, LoadedImage> loaded_images;
    void note_load(uint32_t first, uint32_t bytes);
    // Names in the draw the texture image its tile was loaded from.
    void name_texture(Draw& d, uint32_t tile);

    // rasteriser.cpp: rectangles, triangles, combiner, blender, depth.
    void fill_rectangle(uint32_t command, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry);
    void rasterise(uint32_t command, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool smooth,
                   const ScreenVertex& flat);
    Colour combine(const PixelInputs& inputs, Colour& texel0);
    // Writes one pixel of the current colour image through the blender and depth test.
    void write_pixel(int32_t x, int32_t y, Colour colour, float depth, bool has_depth, float delta_z = 0.0f);
    ColourImage& current_image();
    std::vector<float>& depth_buffer();
    // The scissor as pixels: those whose corner lies inside it.
    Box scissor_box() const;
    Draw& begin_draw(Draw::Kind kind, uint32_t command);
    void end_draw();

    uint32_t other_h = 0, other_l = 0;
    uint32_t combine_w0 = 0, combine_w1 = 0;
    uint32_t fill_colour = 0;
    Colour primitive, environment, blend_colour, fog_colour;
    uint32_t prim_lod_fraction = 0;
    uint16_t prim_depth = 0;
    uint32_t scissor[4] = {0, 0, 320 << 2, 240 << 2}; // ulx, uly, lrx, lry in 10.2
    bool scissor_set = false;
    uint32_t colour_image = 0, colour_image_width = 320, colour_image_size = 2, colour_image_format = 0;
    uint32_t depth_image = 0;
    struct {
        uint32_t address = 0, format = 0, size = 0, width = 0;
    } texture_image;
    Tile tiles[8];
    std::map<uint32_t, std::vector<float>> depth_buffers;
    Draw* draw = nullptr; // the draw being rasterised

    // Problems, counted once per distinct text.
    void problem(const std::string& text);
    std::map<std::string, uint32_t> problem_counts;

    const GuestView& memory;
    OracleFrame& frame;
    OracleOptions options;
};

uint32_t cycle_type(uint32_t other_h);

} // namespace brelk::pictures::detail
