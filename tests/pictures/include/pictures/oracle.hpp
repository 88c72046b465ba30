// The drawing oracle: what a display list of the game's microcode family (the first-generation
// format: G_MTX 0x01, G_VTX 0x04, G_TRI1 0xBF, immediate commands from 0xB0, RDP commands from
// 0xC0) must put on the picture, worked out from the format alone, command by command, as the
// console's RSP and RDP would: segments and sub-lists, matrices, viewport, lights and vertices,
// texture memory and its loads, tiles, colour combiner and blender, fill and texture rectangles,
// triangles with depth. It shares no code with the renderer.
//
// It draws at the native resolution into one picture per colour image, remembers for every pixel
// the draw that wrote it last, and lists every draw with the box it covers, so that a check can
// name the draw behind a wrong pixel. What it does not model is reported, never guessed silently.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/guest.hpp"
#include "pictures/picture.hpp"

namespace brelk::pictures {

// Pixels [x0, x1) x [y0, y1).
struct Box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * (y1 - y0); }
    bool operator==(const Box&) const = default;
};

struct Draw {
    enum class Kind : uint8_t { FillRectangle, TextureRectangle, Triangle };
    Kind kind = Kind::FillRectangle;
    uint32_t command = 0;       // guest address of the command
    uint32_t colour_image = 0;  // physical address of the image drawn into
    uint32_t cycle_type = 0;    // 0 one-cycle, 1 two-cycle, 2 copy, 3 fill
    Box bounds;                 // covered pixels inside the scissor, before the per-pixel tests
    uint32_t texture_image = 0; // source of the last texture-memory load its tile reads, for textured draws
    uint32_t texture_bytes = 0; // how far from it the frame's loads of it have read so far
    uint32_t texture_format = 0, texture_size = 0; // its texel format and size codes, as loaded
    float s = 0.0f, t = 0.0f;   // texel at the top-left corner (texture rectangles)
    uint32_t written = 0;       // pixels it changed
};
const char* kind_name(Draw::Kind kind);

struct ColourImage {
    uint32_t address = 0;
    uint32_t width = 0;   // pixels per row
    uint32_t size = 0;    // pixel size code (2: 16-bit, 3: 32-bit)
    Picture picture;      // width x the oracle's image height, RGBA8
    std::vector<int32_t> owner; // per pixel: index into `draws` of the last draw that wrote it, -1 none
    // Per pixel the colour of the last texel a draw left out for its alpha (alpha 255 where there
    // is one, 0 elsewhere): a renderer that filters at a higher resolution blends such texels
    // into the edges of what it draws.
    Picture cut;
};

struct OracleFrame {
    std::vector<ColourImage> images; // in the order of first use
    std::vector<Draw> draws;
    // Commands, modes and reads the oracle does not model; a check that trusts the oracle's
    // picture should require this to be empty.
    std::vector<std::string> problems;
    uint32_t commands = 0;           // commands walked

    const ColourImage* image(uint32_t address) const;
    // The colour image that received the most draws (the frame's picture), null when none.
    const ColourImage* main_image() const;
};

struct OracleOptions {
    uint32_t image_height = 240;     // rows of every colour image
    uint32_t command_limit = 200000; // a list that runs longer is cut off and reported
};

// Walks the list at the physical address `list` in `memory` (host word order).
OracleFrame draw_display_list(const GuestView& memory, uint32_t list, const OracleOptions& options = {});

} // namespace brelk::pictures
